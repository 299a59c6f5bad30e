// The export: every message a caller saves is kept in the history and goes
// out in the uplink's packet of the Binkley-style outbound: NNNNnnnn.out (net
// and node in hex) in the Outbound folder, or NNNNnnnn.pnt/0000pppp.out for a
// point, written while the node's busy flag NNNNnnnn.bsy is ours, so a mailer
// sending that packet never meets it half written. A packet there already has
// our messages added before its end mark; the new packet takes the old one's
// place in one step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/history.h"

namespace app {

// After a caller's save: into the history and out to the uplink. A failed
// export is logged and left for the next toss; the save stands. A history
// that cannot be written ends the save as a disk error. The caller holds the
// history lock, in the save's step.
void RelaySavedMessage();

// Every message of the history still waiting goes out, oldest first.
// Answers how many went, or -1 after a logged failure.
int ExportPending(std::vector<HistoryEntry>& history);

// The folder helpers the outbound and the inbound share.
std::string JoinPath(std::string_view dir, std::string_view name);
bool ReadWhole(const std::string& name, std::string& bytes);

}  // namespace app
