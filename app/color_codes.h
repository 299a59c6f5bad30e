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

}  // namespace app
