// The door's main program: start-up in its fixed steps, the switches, the
// command loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

void DoorMain();
// The lines of the screen a run without parameters shows, in order.
std::vector<std::string> UsageScreen();
[[noreturn]] void ShowUsage();
void ReadSwitches();
void CommandLoop();

}  // namespace app
