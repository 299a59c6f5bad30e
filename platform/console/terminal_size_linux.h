// The sysop's terminal was resized (SIGWINCH): the handler only marks it, and
// the wait it interrupts, or the next look, acts on the mark.
#pragma once

namespace platform {

// Catches SIGWINCH from now on.
void WatchTerminalSize();
// Whether the terminal was resized since the last call; the mark is taken.
bool TerminalResized();
// Whether it was, leaving the mark.
bool ResizePending();

}  // namespace platform
