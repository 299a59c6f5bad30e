/*
 * Holds up to two terminal modes and a flag for the alternate screen in one static struct, and
 * puts them back from a hook that the first readable mode registers. A mode has to be recorded
 * before the terminal is made raw, since the first one seen for a descriptor is kept. Setting the
 * screen flag registers no hook.
 */
#include "platform/console/terminal_guard_linux.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console/presenter_linux.h"
#include "platform/runtime_linux.h"

namespace platform {

namespace {

constexpr int kStdout = 1;

struct Guard {
  struct Mode {
    int fd;
    termios mode;
  };
  Mode modes[2];
  volatile sig_atomic_t modeCount = 0;
  volatile sig_atomic_t screenTaken = 0;  // the alternate screen is ours
  bool hooked = false;
};

Guard guard;

void OnAbandoned(bool) { GiveTerminalBack(); }

}  // namespace

void GiveTerminalBack() {
  if (guard.screenTaken) {
    ssize_t n = ::write(kStdout, kLeaveTerminal.data(), kLeaveTerminal.size());
    (void)n;
  }
  for (int i = 0; i < guard.modeCount; ++i) tcsetattr(guard.modes[i].fd, TCSANOW, &guard.modes[i].mode);
}

void GuardTerminalMode(int fd) {
  termios mode;
  if (tcgetattr(fd, &mode) != 0) return;
  for (int i = 0; i < guard.modeCount; ++i)
    if (guard.modes[i].fd == fd) return;  // the first mode seen is the one to give back
  if (guard.modeCount < 2) {
    guard.modes[guard.modeCount].fd = fd;
    guard.modes[guard.modeCount].mode = mode;
    // Raised after the slot is filled; the other way round, a hook running in between could
    // restore a mode not yet stored.
    guard.modeCount = guard.modeCount + 1;
  }
  if (!guard.hooked) {
    guard.hooked = true;
    OnAbandon(OnAbandoned);
  }
}

void GuardAlternateScreen(bool taken) { guard.screenTaken = taken ? 1 : 0; }

}  // namespace platform
