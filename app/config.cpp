// The configuration file: 20 lines in a fixed order, one value a line, with
// nothing that says which line is which. A text line is taken whole; a number
// line holds a decimal or $hex number (optional sign, leading blanks) that
// ends at the first blank or tab, so a sysop may write a note after it.
//
// The sysop only finds out about a mistake here from the door refusing to
// start, so a line that cannot be used stops the door with a run-time fault
// and a report line that names the file, the line and what is written there:
// 106 for something that is not a number, 201 for a number the door cannot
// use (a colour above 15, a background above 7, more than 255 idle minutes, a
// negative line count). A file that ends early is not a mistake: what is
// missing reads as empty, 0, or the end-of-file mark for the node.
#include "app/config.h"

#include <array>
#include <limits>
#include <string>

#include "app/termination.h"
#include "app/text_utils.h"
#include "kit/bbs/door_context.h"
#include "platform/control_bytes.h"
#include "platform/environment.h"
#include "platform/files/files.h"
#include "platform/runtime.h"
#include "platform/files/text_file.h"

namespace app {

DoorConfig Config;

namespace {

constexpr int kConfigLines = 20;
using platform::kCtrlZ;

struct ConfigReader {
  platform::TextFile file;
  std::string_view fileName;
  int lineNumber = 0;
  int linesInFile = 0;
  std::string line;
};

// Lines past the end of the file read as empty.
void NextLine(ConfigReader& reader) {
  ++reader.lineNumber;
  if (platform::ReadLine(reader.file, reader.line)) {
    ++reader.linesInFile;
  } else {
    reader.line.clear();
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view NumberToken(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  return line.substr(start, end - start);
}

// True when the token has the form of a number, so that a failed parse can
// only mean it is too large for 32 bits.
bool HasNumberForm(std::string_view token) {
  std::size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  bool hex = i < token.size() && token[i] == '$';
  if (hex) ++i;
  if (i >= token.size()) return false;
  for (; i < token.size(); ++i) {
    char c = token[i];
    bool digit = c >= '0' && c <= '9';
    bool hexLetter = (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!digit && !(hex && hexLetter)) return false;
  }
  return true;
}

[[noreturn]] void Reject(ConfigReader& reader, std::string_view problem, std::uint16_t fault) {
  platform::CloseText(reader.file);

  kit::Str report = kit::Join({reader.fileName, " line "});
  report += NumberText(reader.lineNumber);
  report += ": \"";
  // Raw, a control byte would act on the screen that shows it.
  report += ShownText(reader.line).View();
  report += "\" ";
  report += problem;
  ReportFaultDetail(report);

  platform::RunError(fault);
}

std::int32_t ReadNumber(ConfigReader& reader, std::int32_t low, std::int32_t high) {
  NextLine(reader);

  std::string_view token = NumberToken(reader.line);
  if (token.empty()) return 0;

  ParsedNumber number = ParseNumber(token);
  if (!number.ok && !HasNumberForm(token))
    Reject(reader, "is not a number", platform::kInvalidNumericFormat);

  if (!number.ok || number.full < low || number.full > high) {
    kit::Str problem = "is not a number from ";
    problem += NumberText(low);
    problem += " to ";
    problem += NumberText(high);
    Reject(reader, problem, platform::kRangeCheckError);
  }
  return number.full;
}

kit::Str ReadText(ConfigReader& reader) {
  NextLine(reader);
  return kit::Str(reader.line);
}

// The node character names the work file VEXO_<node>.DAT, so one that cannot
// stand in a file name (NUL, a slash either way, a control byte) stops the door
// before a caller is let in, not when the first message is typed. The end-of-file
// mark of an empty line is a byte a file name here can hold, and the door has
// always gone on with it.
char ReadNodeChar(ConfigReader& reader) {
  NextLine(reader);
  if (reader.line.empty()) return kCtrlZ;

  auto node = static_cast<std::uint8_t>(reader.line[0]);
  if (node < 32 || node == '/' || node == '\\') {
    kit::Str problem = "starts with character ";
    problem += NumberText(node);
    problem += ", which cannot be part of the work file's name";
    Reject(reader, problem, platform::kRangeCheckError);
  }
  return static_cast<char>(node);
}

struct ColorLine {
  std::uint8_t DoorConfig::*field;
  std::uint8_t highest;
};

// Lines 12 to 20, in file order.
constexpr std::array<ColorLine, 9> kColorLines = {{
    {&DoorConfig::TextColor, 15},
    {&DoorConfig::NameColor, 15},
    {&DoorConfig::KeyColor, 15},
    {&DoorConfig::TitleForeground, 15},
    {&DoorConfig::TitleBackground, 7},
    {&DoorConfig::FrameForeground, 15},
    {&DoorConfig::FrameBackground, 7},
    {&DoorConfig::PromptColor, 15},
    {&DoorConfig::FooterColor, 15},
}};

}  // namespace

void ReadConfig(std::string_view fileName) {
  ConfigReader reader;
  reader.fileName = fileName;
  if (platform::OpenText(reader.file, fileName, platform::OpenMode::Read) != platform::kOk)
    platform::Halt(platform::kCannotOpenConfig);

  Config.ConfigSysopName = ReadText(reader);
  Config.ConfigBbsName = ReadText(reader);
  ReadNumber(reader, std::numeric_limits<std::int32_t>::min(),
             std::numeric_limits<std::int32_t>::max());
  Config.DropFilePath = ReadText(reader);
  Config.AnsiMessageFile = ReadText(reader);
  Config.PlainMessageFile = ReadText(reader);
  Config.AvatarMessageFile = ReadText(reader);
  Config.NodeChar = ReadNodeChar(reader);
  Config.FooterText = ReadText(reader);
  kit::Kit.InactivityLimit = static_cast<std::uint8_t>(ReadNumber(reader, 0, 255));
  Config.MaxLines = static_cast<std::int16_t>(ReadNumber(reader, 0, 32767));
  for (const ColorLine& color : kColorLines)
    Config.*color.field = static_cast<std::uint8_t>(ReadNumber(reader, 0, color.highest));

  platform::CloseText(reader.file);

  if (reader.linesInFile < kConfigLines) {
    kit::Str note = kit::Join({fileName, " has "});
    note += NumberText(reader.linesInFile);
    note += " of its 20 lines: the missing ones read as empty or 0";
    platform::SysopNote(note);
  }
}

}  // namespace app
