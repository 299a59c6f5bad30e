// Both directions go through the one code page 437 table of the console.
#include "platform/serial/utf8_link.h"

#include <array>

#include "platform/console/cp437.h"
#include "platform/control_bytes.h"

namespace platform {

namespace {

constexpr std::string_view kClearAndHome = "\x1b[2J\x1b[H";
static_assert(kClearAndHome.size() == kUtf8Widest);

struct WireForm {
  std::uint8_t size = 0;
  char bytes[kUtf8Widest] = {};
};

// The control bytes and ASCII stay as they are; DEL too, which a terminal
// takes as a control and not as the house glyph.
bool PassesAsIs(std::uint8_t byte) { return byte < 0x80 && byte != kFf; }

std::array<WireForm, 256> MakeWireForms() {
  std::array<WireForm, 256> forms{};
  for (int byte = 0; byte < 256; ++byte) {
    std::string bytes;
    if (byte == kFf) bytes = kClearAndHome;
    else if (PassesAsIs(static_cast<std::uint8_t>(byte))) bytes = static_cast<char>(byte);
    else AppendUtf8(bytes, Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
    WireForm& form = forms[static_cast<std::size_t>(byte)];
    form.size = static_cast<std::uint8_t>(bytes.size());
    bytes.copy(form.bytes, bytes.size());
  }
  return forms;
}

const std::array<WireForm, 256> kWireForms = MakeWireForms();

const WireForm& FormOf(char c) { return kWireForms[static_cast<std::uint8_t>(c)]; }

// The door's byte for a character: only those of the upper half, as only
// they are sent as glyphs; a control byte's glyph typed back would turn into
// the control itself.
void Take(char32_t codePoint, std::string& door) {
  int byte = Cp437FromUnicode(codePoint);
  if (byte >= 0x80) door += static_cast<char>(byte);
}

// The length a lead byte announces; 0 for a byte that cannot start a
// character. C0 and C1 would only start overlong forms of ASCII.
std::uint8_t LengthOf(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The smallest code point a length may carry; below it is an overlong form.
constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number at `at`, moved past; false when there is no digit.
bool Number(std::string_view bytes, std::size_t& at, int& value) {
  std::size_t start = at;
  value = 0;
  while (at < bytes.size() && IsDigit(bytes[at])) {
    if (value < 10000) value = value * 10 + (bytes[at] - '0');
    ++at;
  }
  return at > start;
}

// The length of a report ESC [ row ; column R at the start, 0 when none.
std::size_t ReportAt(std::string_view bytes, CursorReport& report) {
  std::size_t at = 2;
  if (bytes.substr(0, 2) != "\x1b[") return 0;
  if (!Number(bytes, at, report.row)) return 0;
  if (at >= bytes.size() || bytes[at++] != ';') return 0;
  if (!Number(bytes, at, report.column)) return 0;
  if (at >= bytes.size() || bytes[at++] != 'R') return 0;
  return at;
}

}  // namespace

void Utf8Send(std::string_view door, std::string& wire) {
  for (char c : door) {
    const WireForm& form = FormOf(c);
    wire.append(form.bytes, form.size);
  }
}

std::size_t Utf8Fitting(std::string_view door, std::size_t room) {
  std::size_t taken = 0;
  for (char c : door) {
    std::size_t size = FormOf(c).size;
    if (size > room) break;
    room -= size;
    ++taken;
  }
  return taken;
}

std::size_t Utf8PlainPart(std::string_view door) {
  std::size_t plain = 0;
  while (plain < door.size() && PassesAsIs(static_cast<std::uint8_t>(door[plain]))) ++plain;
  return plain;
}

void Utf8Receive(Utf8Link& link, std::string_view wire, std::string& door) {
  for (char c : wire) {
    auto byte = static_cast<std::uint8_t>(c);

    if (link.missing > 0 && (byte & 0xC0) == 0x80) {
      link.partial = link.partial << 6 | (byte & 0x3F);
      if (--link.missing == 0 && link.partial >= kSmallest[link.length]) Take(link.partial, door);
      continue;
    }

    // Anything but a continuation breaks off a character begun before it.
    link.missing = 0;
    if (byte < 0x80) {
      door += c;
      continue;
    }
    link.length = LengthOf(byte);
    if (link.length == 0) continue;
    link.missing = static_cast<std::uint8_t>(link.length - 1);
    link.partial = byte & (0x7F >> link.length);
  }
}

bool TakeCursorReport(std::string& bytes, std::size_t from, CursorReport& report) {
  for (std::size_t at = bytes.find(kEsc, from); at != std::string::npos; at = bytes.find(kEsc, at + 1)) {
    std::size_t length = ReportAt(std::string_view(bytes).substr(at), report);
    if (length == 0) continue;
    bytes.erase(at, length);
    return true;
  }
  return false;
}

bool AnsweredAsUtf8(const CursorReport& before, const CursorReport& after) {
  return after.row == before.row && after.column == before.column + 1;
}

std::string ProbeCleanup(const CursorReport& before, const CursorReport* after) {
  // A terminal that showed the two bytes as glyphs drew two cells; one that
  // did not answer may have too.
  int drawn = after && AnsweredAsUtf8(before, *after) ? 1 : 2;

  std::string back = "\x1b[" + std::to_string(before.row) + ";" + std::to_string(before.column) + "H";
  return back + std::string(static_cast<std::size_t>(drawn), ' ') + back;
}

}  // namespace platform
