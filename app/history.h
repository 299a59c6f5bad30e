// The door's last 20 messages, local and from the network, oldest first, in
// VEXOHIST.DAT in the door's directory; the newest is the current message.
// The message ids already taken from the network are kept in VEXOSEEN.DAT.
// Both are only kept while the door is on a network.
#pragma once

#include <string>
#include <vector>

namespace app {

inline constexpr const char* kHistoryName = "VEXOHIST.DAT";
inline constexpr const char* kSeenName = "VEXOSEEN.DAT";
inline constexpr std::size_t kHistoryLength = 20;

struct HistoryEntry {
  std::string Date;      // the message's own date, "DD Mon YY  HH:MM:SS"
  std::string Zone;      // its TZUTC, "0100" or "-0500"
  std::string From;      // the caller's name
  std::string Bbs;       // the origin line's text
  std::string MessageId; // "1:2/3 0000abcd"
  bool Local = false;
  // Saved here and not yet in a packet for the uplink.
  bool Pending = false;
  std::vector<std::string> Lines;
};

// A missing file is an empty history.
std::vector<HistoryEntry> ReadHistory();
// Keeps the last 20; the file is replaced in one step.
bool WriteHistory(std::vector<HistoryEntry>& history);

std::vector<std::string> ReadSeen();
bool WriteSeen(std::vector<std::string>& seen);

// The lock every writer of the history takes, before the save lock of the
// message files when it takes both; let go of with platform::Close. -1 when
// it cannot be opened or its holder lets nobody in for the bound (in a call,
// the call is watched meanwhile).
int LockHistory(bool inCall = false);

// Who the message files name for an entry: the caller, or "<sender> of <BBS>".
std::string ShownAuthor(const HistoryEntry& entry);

}  // namespace app
