// The sysop's own terminal for a program with a loop of its own that paints
// a door's screen there and reads the sysop's keys itself (the watcher).
// While it is taken, standard input is raw and standard output shows the
// screen on the alternate screen, through the presenter the door's console
// paints with: any size, repainted whole when resized. A stop gives the
// terminal to the shell (the run time's hooks), Resume takes it again;
// letting go of it gives it back, as does a fault.
#pragma once

#include <string>

#include "platform/console/text_screen.h"

namespace platform {

struct SysopTerminal {
  virtual ~SysopTerminal() = default;
  // Paints what changed at once; every cell after a resize or a Resume.
  virtual void Paint(const TextScreen& screen) = 0;
  // The bytes the sysop typed that the waits brought, as they came; none
  // once standard input has ended.
  virtual std::string TakeTyped() = 0;
  // The terminal was the shell's while stopped: raw again, and every cell
  // at the next paint.
  virtual void Resume() = 0;
};

}  // namespace platform
