// The one writer of the door's own lines on standard error, each "vexo: "
// and the text: a sysop under a BBS daemon greps its log for that mark. When
// standard error is the caller's own terminal (a BBS that runs its doors on a
// pty and gives them that pty as standard error too), the lines would be
// shown to the caller: they then go only to whoever listens (the door's logs).
#pragma once

#include <string_view>

namespace platform {

// Writes "vexo: <text>" and a newline, at once, and tells the listener.
void WriteSysopLine(std::string_view text);

using SysopLineListener = void (*)(std::string_view text, bool shown);
void SetSysopLineListener(SysopLineListener listener);

// A caller's line is standard input and output (FOSSIL_COM<n>=stdio) and
// standard error is the same terminal or file as one of them.
bool StandardErrorIsCallersLine();

}  // namespace platform
