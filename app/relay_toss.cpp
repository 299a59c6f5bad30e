#include "app/relay_toss.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/door_state.h"
#include "app/history.h"
#include "app/messages.h"
#include "app/net_config.h"
#include "app/relay_commands.h"
#include "app/relay_export.h"
#include "app/relay_log.h"
#include "app/text_utils.h"
#include "kit/bbs/door_context.h"
#include "kit/ftn/dates.h"
#include "kit/ftn/packet.h"
#include "kit/io/helpers.h"
#include "platform/files/files.h"
#include "platform/runtime.h"

namespace app {

namespace ftn = kit::ftn;

namespace {

// The node a toss writes its work file under; no drop file names a node so.
constexpr const char* kTossNode = "NET";

bool SameText(std::string_view a, std::string_view b) { return UpperCase437(a) == UpperCase437(b); }

bool IsPacketName(std::string_view name) {
  return name.size() > 4 && SameText(name.substr(name.size() - 4), ".pkt");
}

void MoveToBad(const std::string& path, const std::string& name, std::string_view why) {
  std::string bad = JoinPath(Net.Inbound, "bad");
  std::string to = JoinPath(bad, name);
  if (platform::MakeDir(bad) == platform::kOk) {
    for (int i = 1; kit::FileExists(to); ++i) to = JoinPath(bad, name + "." + std::to_string(i));
    if (platform::Rename(path, to) == platform::kOk) {
      NetLog("Packet " + name + " " + std::string(why) + ": moved to " + to + ".");
      Say("bad packet " + name + ": " + std::string(why) + ", moved to " + to);
      return;
    }
  }
  NetLog("Packet " + name + " " + std::string(why) + ": it cannot be moved to " + bad + " and stays.");
  Say("bad packet " + name + ": " + std::string(why) + ", left in place (" + bad + " cannot take it)");
}

// The message's own address: from its id, else from its origin line.
bool FromUs(const ftn::EchoMessage& echo, const std::string& id) {
  std::string self = ftn::AddressText(Net.Address);
  if (id.compare(0, self.size() + 1, self + " ") == 0) return true;
  std::string text;
  ftn::Address origin;
  return ftn::SplitOrigin(echo.originLine, text, origin) && origin == Net.Address;
}

struct Tossed {
  HistoryEntry entry;
  std::int64_t when = 0;
};

}  // namespace

void ShowEntry(const HistoryEntry* entry) {
  if (!entry) {
    EraseDisplayFiles();
    return;
  }
  kit::Kit.Node = kTossNode;
  Door.MessageAuthor = ShownAuthor(*entry);
  SaveLines(entry->Lines);
  Door.MessageAuthor.Clear();
}

void Toss() {
  int lock = LockHistory();
  if (lock < 0) {
    Say("the history is locked by another process that lets nobody in (VEXOHIST.LCK); nothing tossed");
    NetLog("Toss: VEXOHIST.LCK is held by another process that lets nobody in; nothing tossed.");
    platform::Halt(kFailed);
  }
  // One step: the packet out, the current message, the seen list, the
  // history, the packets in erased; a toss killed anywhere is made whole or
  // undone by the next run.
  FileStep step(false);
  std::vector<HistoryEntry> history = ReadHistory();
  if (ExportPending(history) > 0) WriteHistory(history);

  std::vector<std::string> names;
  if (platform::ListFiles(Net.Inbound, names) != platform::kOk) {
    Say("the inbound folder " + Net.Inbound + " cannot be read: " + platform::LastFileFailure().reason);
    NetLog("Toss: the inbound folder " + Net.Inbound + " cannot be read.");
    platform::Halt(kFailed);
  }
  std::sort(names.begin(), names.end());

  std::vector<std::string> seen = ReadSeen();
  std::vector<Tossed> fresh;
  std::vector<std::string> done;
  int packets = 0, bad = 0, old = 0, foreign = 0;
  for (const std::string& name : names) {
    if (!IsPacketName(name)) continue;
    std::string path = JoinPath(Net.Inbound, name);
    std::string bytes, why;
    ftn::Packet packet;
    if (!ReadWhole(path, bytes)) continue;
    if (!ftn::ReadPacket(bytes, packet, why)) {
      MoveToBad(path, name, "is broken (" + why + ")");
      ++bad;
      continue;
    }
    ftn::Address to = packet.header.to;
    if (to.zone == 0) to.zone = Net.Address.zone;
    if (!(to == Net.Address)) {
      MoveToBad(path, name, "is for " + ftn::AddressText(to) + ", not for this BBS");
      ++bad;
      continue;
    }
    if (!SameText(packet.header.password, Net.Password)) {
      MoveToBad(path, name, "has the wrong password");
      ++bad;
      continue;
    }
    ++packets;
    bool othersToo = false;
    for (const ftn::PackedMessage& m : packet.messages) {
      ftn::EchoMessage echo;
      if (!ftn::ReadEchoText(m.text, echo) || !SameText(echo.area, Net.Area)) {
        othersToo = true;
        continue;
      }
      std::string id = ftn::KludgeValue(echo, "MSGID");
      bool known = !id.empty() && (std::find(seen.begin(), seen.end(), id) != seen.end() ||
                                   std::any_of(fresh.begin(), fresh.end(),
                                               [&](const Tossed& t) { return t.entry.MessageId == id; }));
      if (known || FromUs(echo, id)) {
        ++old;
        continue;
      }
      Tossed& t = fresh.emplace_back();
      t.entry.Date = m.dateTime;
      t.entry.Zone = ftn::KludgeValue(echo, "TZUTC");
      // Another BBS's caller reaches ours through these: they get what a
      // caller's own typing gets.
      t.entry.From = StoredLine(m.fromName).View();
      ftn::Address origin;
      if (!ftn::SplitOrigin(echo.originLine, t.entry.Bbs, origin)) t.entry.Bbs.clear();
      t.entry.Bbs = StoredLine(t.entry.Bbs).View();
      t.entry.MessageId = id;
      for (const std::string& line : echo.lines) t.entry.Lines.emplace_back(StoredLine(line).View());
      t.when = ftn::UtcSeconds(t.entry.Date, t.entry.Zone);
    }
    if (othersToo) {
      ++foreign;
      Say("packet " + name + " also carries other areas: left for the BBS's tosser");
    } else {
      done.push_back(path);
    }
  }

  std::stable_sort(fresh.begin(), fresh.end(), [](const Tossed& a, const Tossed& b) { return a.when < b.when; });
  if (!fresh.empty()) {
    ShowEntry(&fresh.back().entry);
    for (Tossed& t : fresh) {
      history.push_back(t.entry);
      if (!t.entry.MessageId.empty()) seen.push_back(t.entry.MessageId);
      NetLog("Tossed a message of " + ShownAuthor(t.entry) + " (" + t.entry.MessageId + ").");
    }
    if (!WriteSeen(seen) || !WriteHistory(history)) {
      Say("the history or the seen list cannot be written in the door's directory; the packets stay");
      NetLog("Toss: the history or the seen list cannot be written; the packets stay.");
      platform::Halt(kFailed);
    }
  }
  for (const std::string& path : done) StepErase(path);
  step.Commit();
  platform::Close(lock);

  std::string report = "tossed " + std::to_string(packets) + " packet(s): " + std::to_string(fresh.size()) +
                       " new message(s), " + std::to_string(old) + " seen before or our own";
  if (bad > 0) report += ", " + std::to_string(bad) + " moved to bad";
  Say(report);
  if (!fresh.empty()) Say("the current message is now from " + ShownAuthor(fresh.back().entry));
  if (bad > 0 || foreign > 0) NetLog("Toss: " + report + ".");
  bool pendingLeft = std::any_of(history.begin(), history.end(), [](const HistoryEntry& e) { return e.Pending; });
  if (pendingLeft) Say("messages for the uplink are still waiting: see " + std::string(kNetLogName));
  platform::Halt(0);
}

}  // namespace app
