// The door's main program: start-up in its fixed steps, the switches, the
// command loop.
#pragma once

#include <string_view>

namespace app {

void DoorMain();
[[noreturn]] void ShowUsage();
void ReadSwitches();
void CommandLoop();

}  // namespace app
