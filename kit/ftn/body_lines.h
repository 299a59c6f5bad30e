// Body lines that a tosser would take for its own: the area line, SEEN-BY, a
// tear line, an origin line or a kludge. Such a line goes out behind one
// blank, which no tosser reads so, and comes in without it. A line that
// already looks escaped (blanks, then one of those) gets one blank more, so
// every line comes back as it was typed.
#pragma once

#include <string>
#include <string_view>

namespace kit::ftn {

std::string EscapeBodyLine(std::string_view line);
std::string UnescapeBodyLine(std::string_view line);

}  // namespace kit::ftn
