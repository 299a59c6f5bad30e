// Colour and clear codes stored in the message display files. The files are
// shown later, by the door to another caller or by the BBS, so the codes are
// written into them rather than sent: nothing for plain text, ESC "[" with a
// background, an optional bold and a foreground for ANSI, and byte 22, byte 1
// and the attribute for AVATAR. No ANSI reset is ever written, so a bright
// foreground stays bold until the terminal is told otherwise.
#include "app/color_codes.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/control_bytes.h"

namespace app {

namespace {

// The ANSI digit of each PC colour 0 to 7 (black, blue, green, cyan, red,
// magenta, brown, light grey).
constexpr std::array<const char*, 8> kBackgroundCode = {"40;", "44;", "42;", "46;",
                                                        "41;", "45;", "43;", "47;"};
constexpr std::array<const char*, 8> kForegroundCode = {"30m", "34m", "32m", "36m",
                                                        "31m", "35m", "33m", "37m"};

// ANSI colour digits in PC order and back: the map is its own inverse.
constexpr std::array<std::uint8_t, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// What one parameter of a colour code does. Codes the files have no form for
// (underline, reverse, 256 colours) leave the colour as it was; the numbers
// an extended colour carries are skipped with it.
void Apply(TextColour& c, std::string_view parameters) {
  std::vector<int> numbers;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = parameters.find(';', at);
    std::string_view digits = parameters.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    int n = 0;
    for (char d : digits) n = std::min(n * 10 + (d - '0'), 1000);
    numbers.push_back(n);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }

  for (std::size_t i = 0; i < numbers.size(); ++i) {
    int n = numbers[i];
    if (n == 0) c = TextColour{};
    else if (n == 1) c.bright = true;
    else if (n == 22) c.bright = false;
    else if (n == 5 || n == 6) c.blink = true;
    else if (n == 25) c.blink = false;
    else if (n >= 30 && n <= 37) c.foreground = kPcColour[n - 30];
    else if (n == 39) c.foreground = 7;
    else if (n >= 40 && n <= 47) c.background = kPcColour[n - 40];
    else if (n == 49) c.background = 0;
    else if (n >= 90 && n <= 97) c.foreground = kPcColour[n - 90], c.bright = true;
    else if (n >= 100 && n <= 107) c.background = kPcColour[n - 100];
    else if ((n == 38 || n == 48) && i + 1 < numbers.size()) i += numbers[i + 1] == 5 ? 2 : numbers[i + 1] == 2 ? 4 : 1;
  }
}

std::uint8_t Attribute(const TextColour& c) {
  return static_cast<std::uint8_t>((c.blink ? 0x80 : 0) | c.background << 4 | (c.bright ? 8 : 0) | c.foreground);
}

// The length of the colour code at the front of the text (0: none there).
std::size_t ColourCodeAt(std::string_view text) {
  if (text.size() < 3 || text[0] != platform::kEsc || text[1] != '[') return 0;
  std::size_t i = 2;
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == ';')) ++i;
  return i < text.size() && text[i] == 'm' ? i + 1 : 0;
}

}  // namespace

kit::Str ColorCode(std::uint8_t foreground, std::uint8_t background, std::uint8_t kind) {
  if (kind != kAnsi && kind != kAvatar) return {};

  // A background above 7 carries the blink bit, which the stored files drop.
  // Colours beyond a byte's text-attribute range keep their low bits.
  if (background > 7) background = static_cast<std::uint8_t>(background - 8);
  background &= 7;
  foreground &= 15;

  // Text in its own background colour would be invisible.
  if (background == foreground) foreground = 7, background = 0;

  if (kind == kAnsi) {
    kit::Str code = "\x1b[";
    code += kBackgroundCode[background];
    if (foreground > 7) code += "1;";
    code += kForegroundCode[foreground & 7];
    return code;
  }

  kit::Str code;
  code += '\x16';
  code += platform::kCtrlA;
  code += static_cast<char>(background * 16 + foreground);
  return code;
}

// A BBS that shows the file itself to a terminal that does not home on a
// clear (xterm, tmux) would draw it from wherever the cursor was.
kit::Str ClearCode(std::uint8_t kind) {
  if (kind == kAnsi) return "\x1b[2J\x1b[H";
  if (kind == kAvatar) return "\f";
  return {};
}

TextColour StartColour(std::uint8_t foreground, std::uint8_t background) {
  kit::Str code = ColorCode(foreground, background, kAvatar);
  std::uint8_t attribute = code.Byte(2);
  TextColour c;
  c.foreground = attribute & 7;
  c.bright = (attribute & 8) != 0;
  c.background = (attribute >> 4) & 7;
  return c;
}

kit::Str InKind(std::string_view text, std::uint8_t kind, TextColour& colour) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t code = ColourCodeAt(text.substr(i));
    if (code == 0) {
      out += text[i++];
      continue;
    }
    Apply(colour, text.substr(i + 2, code - 3));
    if (kind == kAnsi) out += text.substr(i, code);
    if (kind == kAvatar) out += {'\x16', '\x01', static_cast<char>(Attribute(colour))};
    i += code;
  }
  return out;
}

}  // namespace app
