// The Linux console: video memory and the ANSI console driver in memory, a
// presenter that paints the cells onto a terminal on standard output, or the
// pass-through of the device's bytes when standard output is not a terminal.
#pragma once

#include <memory>

#include "platform/console/console.h"

namespace platform {

// memoryOnly: standard output belongs to the caller (serial driver on stdio);
// the screen then lives in memory only.
std::unique_ptr<Console> MakeLinuxConsole(bool memoryOnly);
// The device's bytes straight to standard output, terminal or not: for the
// sysop's commands, which print a report and paint no screen.
std::unique_ptr<Console> MakePlainConsole();

// Remembers the terminal mode of fd as it is now, so that a crash (SIGSEGV,
// SIGABRT, SIGBUS) gives it back before the process dies. The keyboard calls
// it before it puts standard input in raw mode.
void GuardTerminalMode(int fd);
// Leaves the alternate screen and sets back every guarded terminal mode; safe
// in a signal handler, for a door that is stopped or dies.
void GiveTerminalBack();
// Passes what standard error brought on to the terminal and keeps it for the
// cells; the signal handler of standard error's pipe (SIGIO), safe there.
void TakeErrorOutput();

}  // namespace platform
