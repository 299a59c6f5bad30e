// The drop file DORINFO1.DEF: twelve text lines the BBS writes before it
// starts the door. Lines are trimmed, missing lines read as empty, and a line
// that should be a number but is not wholly one reads as 0, so a short or
// sloppy drop file still gives a usable call record. A drop directory that
// cannot be entered ends the door with code 6, a missing file with code 4.
#include "kit/bbs/dorinfo.h"

#include <array>
#include <cstdint>
#include <string>

#include "kit/bbs/door_context.h"
#include "kit/io/debug_log.h"
#include "kit/io/helpers.h"
#include "kit/io/output.h"
#include "kit/screen/status_bar.h"
#include "platform/files/files.h"
#include "platform/runtime.h"
#include "platform/files/text_file.h"

namespace kit {

namespace {

constexpr std::size_t kDropLines = 12;

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return line;
}

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

// A line that is wholly a number: an optional sign, then decimal digits or
// "$" and hexadecimal digits. Anything else is 0. The arithmetic wraps at 16
// bits, which keeps exactly the low 16 bits of the value.
std::uint16_t DropNumber(std::string_view line) {
  bool negative = false;
  if (!line.empty() && (line.front() == '+' || line.front() == '-')) {
    negative = line.front() == '-';
    line.remove_prefix(1);
  }

  int base = 10;
  if (!line.empty() && line.front() == '$') {
    base = 16;
    line.remove_prefix(1);
  }
  if (line.empty()) return 0;

  std::uint16_t value = 0;
  for (char c : line) {
    int digit = DigitValue(c, base);
    if (digit < 0) return 0;
    value = static_cast<std::uint16_t>(value * base + digit);
  }
  return negative ? static_cast<std::uint16_t>(0u - value) : value;
}

Str FullName(std::string_view first, std::string_view last) {
  if (last.empty()) return ProperName(first);
  return ProperName(Join({first, " ", last}));
}

// The port line is searched for COM0 first, so "COM10" counts as COM1 and a
// line naming no port leaves the start-up values alone.
void TakePort(std::string_view line) {
  static constexpr std::array<std::string_view, 5> kPorts = {"COM0", "COM1", "COM2", "COM3",
                                                             "COM4"};
  for (std::size_t k = 0; k < kPorts.size(); ++k) {
    if (line.find(kPorts[k]) == std::string_view::npos) continue;
    Kit.LocalMode = k == 0;
    if (k > 0) Kit.ComPort = static_cast<std::uint8_t>(k - 1);
    return;
  }
}

}  // namespace

Str ProvenPath(std::string_view dir) {
  if (!dir.empty() && dir.back() == '\\') dir.remove_suffix(1);

  std::string home;
  if (platform::GetCurrentDir(home) != platform::kOk) platform::Halt(6);

  if (!dir.empty() && platform::ChangeDir(dir) != platform::kOk) {
    SendLine(0, 15, 0, "A Directory Change error has occured trying to locate");
    SendLine(0, 10, 0, dir);
    platform::Halt(6);
  }

  if (platform::ChangeDir(home) != platform::kOk) platform::Halt(6);

  return Join({dir, "\\"});
}

void GetDorinfo(std::string_view node, std::string_view dropPath) {
  // Every node reads DORINFO1.DEF: the BBS writes each node's drop file into
  // that node's own directory.
  (void)node;
  Str fileName = "dorinfo1.def";
  if (!dropPath.empty()) fileName = Join({ProvenPath(dropPath), fileName});

  DebugLogLine(Join({"Searching For ", fileName}));

  if (!FileExists(fileName)) {
    DebugLogLine(Join({"Could not find ", fileName}));
    platform::Halt(4);
  }

  platform::TextFile file;
  if (int error = platform::OpenText(file, fileName, platform::OpenMode::Read); error != 0) {
    platform::RunError(static_cast<std::uint16_t>(error));
  }
  DebugLogLine("Reading Dorinfo");
  std::array<std::string, kDropLines> raw;
  for (std::string& line : raw) platform::ReadLine(file, line);
  platform::CloseText(file);

  std::array<std::string_view, kDropLines> line;
  for (std::size_t i = 0; i < kDropLines; ++i) line[i] = Trimmed(raw[i]);

  Kit.BbsName = UpperText(line[0]);
  Kit.SysopName = FullName(line[1], line[2]).View();
  TakePort(line[3]);
  Kit.BaudText = line[4];
  Kit.UserFirstName = line[6];
  Kit.UserName = FullName(line[6], line[7]).View();
  Kit.Location = line[8];
  Kit.GraphicsMode = line[9] == "0" ? 0 : 1;
  Kit.SecurityLevel = DropNumber(line[10]);
  Kit.MinutesLeft = static_cast<std::int16_t>(DropNumber(line[11]));

  if (Kit.StatusLineOn) DrawStatusBar();

  DebugLogLine("Assigning Online Message Name for RA 1.xx");
  DebugLogLine("Message name = ");

  DebugLogLine("GetDorinfo completed successfully!");

  BuildStatusPages();
}

}  // namespace kit
