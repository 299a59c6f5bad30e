// The door's last 20 messages, local and from the network, oldest first, in
// VEXOHIST.DAT in the door's directory; the newest is the current message.
// The message ids already taken from the network are kept in VEXOSEEN.DAT
// for 90 days from the day each was first met. Both are only kept while the
// door is on a network. A damaged file is set aside as VEXOHIST.BAD or
// VEXOSEEN.BAD (numbered when one is there) with a line in VEXONET.LOG, and
// the door goes on as without it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr const char* kHistoryName = "VEXOHIST.DAT";
inline constexpr const char* kSeenName = "VEXOSEEN.DAT";
inline constexpr std::size_t kHistoryLength = 20;
inline constexpr std::int64_t kSeenDays = 90;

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

// A missing file is an empty history, and so is a damaged one once it is set
// aside; when it cannot be set aside the run ends (exit code 1) rather than
// write over it.
std::vector<HistoryEntry> ReadHistory();
// Keeps the last 20; the file is replaced in one step.
bool WriteHistory(std::vector<HistoryEntry>& history);

// Each id with the day it was first met (the local date as yyyymmdd), in the
// order met. A toss may meet tens of thousands, so they are held compactly:
// their bytes in one buffer, and an open table of their hashes to find one.
class SeenList {
 public:
  bool Has(std::string_view id) const;
  // An id met again keeps its first day.
  void Add(std::string_view id, std::uint32_t day);
  std::size_t Size() const { return entries_.size(); }
  std::string_view Id(std::size_t index) const;
  std::uint32_t Day(std::size_t index) const { return entries_[index].day; }
  // Lets go of every id added since the list held `size`.
  void TruncateTo(std::size_t size);

 private:
  struct Entry {
    std::uint64_t hash;
    std::uint32_t offset;  // of the id's length byte in bytes_
    std::uint32_t day;
  };
  std::size_t Find(std::string_view id, std::uint64_t hash) const;
  void Index(std::uint32_t entry);
  void Rebuild(std::size_t slots);

  std::string bytes_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // an entry's number + 1; 0 is free
};

SeenList ReadSeen();
bool SeenBefore(const SeenList& seen, std::string_view id);
// Today's date for an id not met before; an empty id is no id.
void MarkSeen(SeenList& seen, std::string_view id);
// Ids met more than 90 days ago are dropped.
bool WriteSeen(SeenList& seen);

// The lock every writer of the history takes, before the save lock of the
// message files when it takes both; let go of with platform::Close. -1 when
// it cannot be opened or its holder lets nobody in for the bound (in a call,
// the call is watched meanwhile).
int LockHistory(bool inCall = false);

// Who the message files name for an entry: the caller, or "<sender> of <BBS>".
std::string ShownAuthor(const HistoryEntry& entry);

}  // namespace app
