// Code page 437, the PC's character set, as Unicode: the glyphs the local
// screen shows for every byte, control range included (1 is a smiling face,
// 13 a note, 254 the small square), so painted cells look as on a PC screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

char32_t Cp437ToUnicode(std::uint8_t byte);
// The byte whose glyph is the code point, -1 when code page 437 has none.
int Cp437FromUnicode(char32_t codePoint);

void AppendUtf8(std::string& out, char32_t codePoint);
// Every byte as its glyph, UTF-8 encoded.
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace platform
