// What the relay tells the sysop: lines on the console for the commands, and
// VEXONET.LOG in the door's directory for what happened while no one looked.
// Both carry names and ids from other BBSes: every line is shown with its
// control bytes as stand-ins and kept to 255 characters.
#pragma once

#include <string_view>

namespace app {

inline constexpr const char* kNetLogName = "VEXONET.LOG";

// The network's own log in the door's directory, and the activity log of a
// call when one is open. Nothing logged ever holds the password.
void NetLog(std::string_view text);

// What the sysop must hear of: in the log, and on the console too when a
// sysop's command runs (during a call the console shows the caller's screen).
void ReportNetTrouble(std::string_view text);

// One line on the console, for the sysop's commands, in the terminal's
// character set: UTF-8 where the locale says so, else code page 437.
void Say(std::string_view text);

}  // namespace app
