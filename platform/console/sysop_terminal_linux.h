// The sysop's terminal on Linux (sysop_terminal_linux.cpp).
#pragma once

#include <memory>

#include "platform/console/sysop_terminal.h"

namespace platform {

// Takes the terminal on standard input and output until the returned one is
// gone; its keys and resizes wake the one wait meanwhile.
std::unique_ptr<SysopTerminal> TakeSysopTerminal();

}  // namespace platform
