// Colour and clear codes stored in the message display files: nothing for
// plain text, ESC "[" background ";" [1;] foreground "m" for ANSI (never a
// reset), 22 1 attribute for AVATAR.
#pragma once

#include <cstdint>

#include "kit/io/text.h"

namespace app {

enum DisplayKind : std::uint8_t { kPlain = 0, kAnsi = 1, kAvatar = 2 };

kit::Str ColorCode(std::uint8_t foreground, std::uint8_t background, std::uint8_t kind);
kit::Str ClearCode(std::uint8_t kind);

// The colour that text stored with ANSI colour codes in it (a message typed
// with /E, pasted art) stands in, as those codes leave it.
struct TextColour {
  std::uint8_t foreground = 7;  // 0 to 7, the PC colour without its bright bit
  std::uint8_t background = 0;
  bool bright = false;
  bool blink = false;
};

// The colour ColorCode selects, for what follows it.
TextColour StartColour(std::uint8_t foreground, std::uint8_t background);

// A stored text whose colour codes are ANSI (ESC [ <digits and ;> m), in a
// file of `kind`: unchanged for ANSI, each code the AVATAR code of the colour
// it leaves for AVATAR, without them for plain text. `colour` is the colour
// the text starts in and is left as it ends, for the next line.
kit::Str InKind(std::string_view text, std::uint8_t kind, TextColour& colour);

}  // namespace app
