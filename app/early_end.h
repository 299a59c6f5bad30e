// Why the door ended before its call began, and the door's lines for the
// sysop when standard error is the caller's own terminal: both go where a
// sysop looks whose BBS swallows standard error or shows it to the caller,
// the activity log (/L) and VEXO_ERR.LOG beside the configuration file.
#pragma once

#include <cstdint>
#include <string_view>

namespace app {

// From the start of the run: every line for the sysop is heard.
void HearSysopLines();
// The call begins (the title is about to be shown): lines kept from before
// that the sysop could not see are written to the logs now.
void CallBegins();
bool CallHasBegun();
// At the end of a run whose call never began, with any code but a normal
// end, the usage screen or a caller refused for another node's: the lines heard and `localLine` (the exit code's
// own text on the local screen), into both logs. `logged`: the exit code
// wrote its own line into the activity log already.
void ReportEarlyEnd(std::uint8_t code, std::string_view localLine, bool logged);
// The activity log of the /L switch, for a run that ends before the door
// opened it (a fault in the configuration, say).
void TakeLogSwitch();

}  // namespace app
