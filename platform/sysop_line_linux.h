// The one writer of the door's own lines on standard error, each "vexo: "
// and the text: a sysop under a BBS daemon greps its log for that mark.
#pragma once

#include <string_view>

namespace platform {

// Writes "vexo: <text>" and a newline, at once.
void WriteSysopLine(std::string_view text);

}  // namespace platform
