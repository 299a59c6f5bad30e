// The toss: `vexo --toss` reads every *.pkt in the Inbound folder whole
// before it applies anything. A packet that cannot be read, is for another
// address or brings the wrong password goes to Inbound/bad untouched. The
// area's messages that are new (by message id, and not our own) join the
// history, the newest becomes the current message, and only then are the
// packets erased. A packet that also carries other areas is left where it is
// for the BBS's own tosser.
#pragma once

#include "app/history.h"

namespace app {

// Ends through Halt: 0 when all went well.
[[noreturn]] void Toss();

// The current message's files from an entry, or erased when there is none.
void ShowEntry(const HistoryEntry* entry);

}  // namespace app
