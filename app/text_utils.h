// Code page 437 case rules, repeating and centring, numbers to and from text,
// and the time of day by a picture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/io/text.h"

namespace app {

using kit::Str;
using kit::Text;

std::uint8_t UpCase437(std::uint8_t c);
std::uint8_t LowCase437(std::uint8_t c);
Str UpperCase437(std::string_view text);
Str RepeatChar(char c, std::uint8_t count);
Str PadCenter(std::string_view text, char fill, std::uint8_t width);
Str CenterText(std::string_view text, std::uint8_t width);
Str NumberText(std::int32_t number);
// A text from outside (a caller's line, a variable quoted in a note) as a log
// may hold it: its control bytes in caret form (ESC as ^[, DEL as ^?), so a
// screen that shows the log acts on none of them.
std::string CaretForm(std::string_view text);

struct ParsedNumber {
  bool ok = false;
  // The low 16 bits on success; on failure the 1-based position where reading
  // stopped.
  std::uint16_t value = 0;
  std::int32_t full = 0;  // the whole 32-bit number on success
};
ParsedNumber ParseNumber(std::string_view text);

// Text from outside, fit to be shown or logged: each control byte (below 32,
// and 127) as its caret stand-in ("^[" for ESC, "^M" for CR), so none can act
// on a screen or start a line; at most `longest` characters, the last three
// "..." when some were left off.
Str ShownText(std::string_view text, std::size_t longest = 255);

Text<20> TimePicture(std::string_view picture);
// The same formatting for a given time, so it can be shown without a clock.
Text<20> FormatTimePicture(std::string_view picture, int hour, int minute, int second);

}  // namespace app
