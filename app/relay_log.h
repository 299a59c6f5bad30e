// What the relay tells the sysop: lines on the console for the commands, and
// VEXONET.LOG in the door's directory for what happened while no one looked.
#pragma once

#include <string_view>

namespace app {

inline constexpr const char* kNetLogName = "VEXONET.LOG";

// The network's own log in the door's directory, and the activity log of a
// call when one is open. Nothing logged ever holds the password.
void NetLog(std::string_view text);

// One line on the console, for the sysop's commands.
void Say(std::string_view text);

}  // namespace app
