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

// Remembers the terminal mode of fd as it is now, so that a crash (SIGSEGV,
// SIGABRT, SIGBUS) gives it back before the process dies. The keyboard calls
// it before it puts standard input in raw mode.
void GuardTerminalMode(int fd);
// Leaves the alternate screen and sets back every guarded terminal mode; safe
// in a signal handler, for a door that is stopped or dies.
void GiveTerminalBack();
// Says whether the alternate screen is ours to leave when the process is
// stopped or dies.
void GuardAlternateScreen(bool taken);

// Catches SIGWINCH, which only marks the terminal resized: the wait that it
// interrupts, or the next look, acts on it.
void WatchTerminalSize();
// Whether the terminal was resized since the last call; the mark is taken.
bool TerminalResized();
// Whether it was, leaving the mark.
bool ResizePending();

}  // namespace platform
