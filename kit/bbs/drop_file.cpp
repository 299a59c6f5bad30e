// What each kind of drop file says about the call, in the door context's
// terms. The kinds share the rules of the oldest one: names are written with
// ProperName and kept to 35 characters, a line that should be a number but is
// not wholly one reads as 0, and a field a kind does not carry is left as an
// empty DORINFO line leaves it. So a short or sloppy file of any kind still
// gives a usable call record.
#include "kit/bbs/drop_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "kit/bbs/door_context.h"
#include "kit/io/helpers.h"
#include "platform/control_bytes.h"
#include "platform/serial/serial.h"

namespace kit {

namespace {

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

// A line that is wholly a number: an optional sign, then decimal digits or
// "$" and hexadecimal digits. The arithmetic wraps at 16 bits, which keeps
// exactly the low 16 bits of the value.
std::optional<std::uint16_t> WholeNumber(std::string_view line) {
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
  if (line.empty()) return std::nullopt;

  std::uint16_t value = 0;
  for (char c : line) {
    int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    value = static_cast<std::uint16_t>(value * base + digit);
  }
  return negative ? static_cast<std::uint16_t>(0u - value) : value;
}

std::uint16_t DropNumber(std::string_view line) { return WholeNumber(line).value_or(0); }

// A caller's name goes into the message files, the in-use marker and the
// log, where a terminal's control sequence in it (ESC[6n asks every reader's
// terminal for an answer) would act for every later reader.
std::string BlankControlBytes(std::string_view line) {
  std::string out(line);
  for (char& c : out) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == platform::kDel) c = ' ';
  }
  return out;
}

Str FullName(std::string_view first, std::string_view last) {
  if (last.empty()) return ProperName(BlankControlBytes(first));
  return ProperName(BlankControlBytes(Join({first, " ", last})));
}

// A full name on one line: its first word is the first name.
void TakeCallerName(std::string_view text) {
  std::string line = BlankControlBytes(text);
  Kit.UserFirstName = std::string_view(line).substr(0, line.find(' '));
  Kit.UserName = ProperName(line).View();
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

// Node 0, or no number at all, names no node.
void TakeNode(std::string_view line) {
  if (std::uint16_t node = DropNumber(line); node != 0) Kit.Node = std::to_string(node);
}

void TakeDorinfo(const std::vector<std::string>& line) {
  Kit.BbsName = UpperText(line[0]);
  Kit.SysopName = FullName(line[1], line[2]).View();
  TakePort(line[3]);
  Kit.BaudText = line[4];
  Kit.UserFirstName = BlankControlBytes(line[6]);
  Kit.UserName = FullName(line[6], line[7]).View();
  Kit.Location = line[8];
  Kit.GraphicsMode = line[9] == "0" ? 0 : 1;
  Kit.SecurityLevel = DropNumber(line[10]);
  Kit.MinutesLeft = static_cast<std::int16_t>(DropNumber(line[11]));
}

constexpr std::uint16_t kDoor32Local = 0;
constexpr std::uint16_t kDoor32Serial = 1;
constexpr std::uint16_t kDoor32Telnet = 2;

// A socket handle as written, sign and all. It names a descriptor, so it is
// not cut to 16 bits as the other numbers are: a handle out of range must
// stay out of range for the serial driver to refuse. Past a bound no handle
// reaches, the value stops growing.
std::optional<long> HandleNumber(std::string_view line) {
  constexpr long kBeyondAnyHandle = 1'000'000'000;
  bool negative = !line.empty() && line.front() == '-';
  if (!line.empty() && (line.front() == '+' || line.front() == '-')) line.remove_prefix(1);
  if (line.empty()) return std::nullopt;

  long value = 0;
  for (char c : line) {
    int digit = DigitValue(c, 10);
    if (digit < 0) return std::nullopt;
    value = std::min(value * 10 + digit, kBeyondAnyHandle);
  }
  return negative ? -value : value;
}

// The file has no port: a remote caller is on COM1. A telnet caller is on
// the socket the BBS handed over, which the serial driver is told about;
// FOSSIL_COM1 still has the last word there.
void TakeConnection(std::string_view type, std::string_view handle) {
  std::optional<std::uint16_t> kind = WholeNumber(type);
  if (kind == kDoor32Local) Kit.LocalMode = true;
  if (kind != kDoor32Serial && kind != kDoor32Telnet) return;

  Kit.LocalMode = false;
  Kit.ComPort = 0;
  std::optional<long> socket = HandleNumber(handle);
  if (kind == kDoor32Telnet && socket) platform::UseCallerSocket(Kit.ComPort, *socket);
}

void TakeDoor32(const std::vector<std::string>& line) {
  TakeConnection(line[0], line[1]);
  Kit.BaudText = line[2];
  TakeCallerName(line[5]);
  Kit.SecurityLevel = DropNumber(line[7]);
  Kit.MinutesLeft = static_cast<std::int16_t>(DropNumber(line[8]));
  Kit.GraphicsMode = line[9] == "0" ? 0 : 1;
  TakeNode(line[10]);
}

void TakeDoorSys(const std::vector<std::string>& line) {
  TakePort(line[0]);
  Kit.BaudText = line[1];
  TakeNode(line[3]);
  TakeCallerName(line[9]);
  Kit.Location = line[10];
  Kit.SecurityLevel = DropNumber(line[14]);
  Kit.MinutesLeft = static_cast<std::int16_t>(DropNumber(line[18]));
  Str graphics = UpperText(line[19]);
  Kit.GraphicsMode = graphics == "NG" || graphics == "7E" ? 0 : 1;
  Kit.SysopName = ProperName(line[34]).View();
}

struct KindEntry {
  DropKind kind;
  std::size_t lines;
  void (*take)(const std::vector<std::string>&);
};

constexpr std::array<KindEntry, 3> kKinds = {{
    {DropKind::Dorinfo, 12, TakeDorinfo},
    {DropKind::Door32, 11, TakeDoor32},
    {DropKind::DoorSys, 52, TakeDoorSys},
}};

const KindEntry* EntryOf(DropKind kind) {
  for (const KindEntry& entry : kKinds)
    if (entry.kind == kind) return &entry;
  return nullptr;
}

}  // namespace

DropName KindOfDropFile(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  Str name = UpperText(slash == std::string_view::npos ? path : path.substr(slash + 1));
  std::string_view n = name.View();

  if (n == "DOOR32.SYS") return {DropKind::Door32, {}};
  if (n == "DOOR.SYS") return {DropKind::DoorSys, {}};

  constexpr std::string_view kHead = "DORINFO", kTail = ".DEF";
  bool dorinfo = n.size() > kHead.size() + kTail.size() && n.substr(0, kHead.size()) == kHead &&
                 n.substr(n.size() - kTail.size()) == kTail;
  if (dorinfo) return {DropKind::Dorinfo, n.substr(kHead.size(), n.size() - kHead.size() - kTail.size())};

  return {};
}

std::size_t DropFileLines(DropKind kind) {
  const KindEntry* entry = EntryOf(kind);
  return entry ? entry->lines : 0;
}

void TakeDropLines(DropKind kind, const std::vector<std::string>& lines) {
  if (const KindEntry* entry = EntryOf(kind)) entry->take(lines);
}

}  // namespace kit
