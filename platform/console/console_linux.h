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

}  // namespace platform
