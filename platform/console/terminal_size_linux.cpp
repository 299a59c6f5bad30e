#include "platform/console/terminal_size_linux.h"

#include <signal.h>

#include <cstring>

namespace platform {

namespace {
volatile sig_atomic_t resized = 0;
extern "C" void OnResize(int) { resized = 1; }
}  // namespace

void WatchTerminalSize() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnResize;
  // Only the waits need to hear of it; a write to the terminal goes on.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
}

bool TerminalResized() {
  if (!resized) return false;
  resized = 0;
  return true;
}

bool ResizePending() { return resized != 0; }

}  // namespace platform
