// Colour and clear codes stored in the message display files. The files are
// shown later, by the door to another caller or by the BBS, so the codes are
// written into them rather than sent: nothing for plain text, ESC "[" with a
// background, an optional bold and a foreground for ANSI, and byte 22, byte 1
// and the attribute for AVATAR. No ANSI reset is ever written, so a bright
// foreground stays bold until the terminal is told otherwise.
#include "app/color_codes.h"

#include <array>

#include "platform/control_bytes.h"

namespace app {

namespace {

// The ANSI digit of each PC colour 0 to 7 (black, blue, green, cyan, red,
// magenta, brown, light grey).
constexpr std::array<const char*, 8> kBackgroundCode = {"40;", "44;", "42;", "46;",
                                                        "41;", "45;", "43;", "47;"};
constexpr std::array<const char*, 8> kForegroundCode = {"30m", "34m", "32m", "36m",
                                                        "31m", "35m", "33m", "37m"};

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

kit::Str ClearCode(std::uint8_t kind) {
  if (kind == kAnsi) return "\x1b[2J";
  if (kind == kAvatar) return "\f";
  return {};
}

}  // namespace app
