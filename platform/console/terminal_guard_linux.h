// What the sysop's terminal must get back however the process leaves it: the
// modes it had and the normal screen. Kept as plain data, and given back from
// the run time's hooks for a stop or a fault, where only that is safe.
#pragma once

namespace platform {

// Remembers the terminal mode of fd as it is now, so that a stop or a crash
// (SIGSEGV, SIGABRT, SIGBUS) gives it back. The keyboard calls it before it
// puts standard input in raw mode.
void GuardTerminalMode(int fd);
// Says whether the alternate screen is ours to leave when the process is
// stopped or dies.
void GuardAlternateScreen(bool taken);
// Leaves the alternate screen and sets back every guarded terminal mode; safe
// in a signal handler.
void GiveTerminalBack();

}  // namespace platform
