// The relay over FTN echomail: each message saved here goes to the uplink as
// one echomail message in a packet of the Binkley-style outbound, and
// `vexo --toss` takes the area's messages from the inbound and makes the
// newest the current message. `vexo --history` and `vexo --remove` let the
// sysop see the last messages and take the current one down.
#pragma once

namespace app {

// After a caller's save: into the history and out to the uplink. A failed
// export is logged and left for the next toss; the save stands.
void RelaySavedMessage();

// The body of `vexo --toss|--history|--remove [<door directory>]`: the mode
// is parameter 1, the directory parameter 2. Ends through Halt with the exit
// code, 0 when all went well.
void NetCommandMain();

}  // namespace app
