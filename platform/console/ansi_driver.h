// The console device's ANSI driver: the DOS ANSI driver's rules plus what
// today's ANSI-BBS terminals do. The parser says what each byte asks for; the
// driver acts on the cursor, erase and colour sequences on the text screen.
// Anything else is swallowed: a caller or a file can move the cursor and set
// colours, never talk to the sysop's terminal itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console/ansi_parser.h"
#include "platform/console/text_screen.h"

namespace platform {

struct AnsiDriver {
  AnsiParser parser;
  TextScreen screen;
};

// One byte through the parser and onto the screen: the meaning of every
// write below.
void AnsiPut(AnsiDriver& driver, std::uint8_t byte);
// The same as AnsiPut for each byte in turn, with runs of glyphs and whole
// plain control sequences taken at once.
void AnsiWrite(AnsiDriver& driver, std::string_view bytes);
// Writes bytes until, after one of them, the cursor is below `row` (1-based);
// answers how many were written.
std::size_t AnsiWriteAbove(AnsiDriver& driver, std::string_view bytes, int row);
// Writes bytes with the text scrolling in rows 1 to `bottom` (1-based), as
// Console::WriteScrolling does.
void AnsiWriteScrolling(AnsiDriver& driver, std::string_view bytes, int bottom);

}  // namespace platform
