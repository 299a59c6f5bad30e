#include "app/relay_export.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/busy_flag.h"
#include "app/door_state.h"
#include "app/history.h"
#include "app/messages.h"
#include "app/net_config.h"
#include "app/relay_log.h"
#include "kit/bbs/door_context.h"
#include "kit/ftn/body_lines.h"
#include "kit/ftn/dates.h"
#include "kit/ftn/message_id.h"
#include "kit/ftn/packet.h"
#include "kit/io/helpers.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/runtime.h"

namespace app {

namespace ftn = kit::ftn;

namespace {


using ftn::Hex;

// The message id's serial: the time, and past every serial this BBS gave.
std::string NewMessageId(const std::vector<HistoryEntry>& history) {
  platform::Date d = platform::GetDate();
  platform::TimeOfDay t = platform::GetTime();
  std::int64_t local = ftn::DaysFromCivil(d.year, d.month, d.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  auto serial = static_cast<std::uint32_t>(local - platform::UtcOffsetMinutes() * 60);
  std::vector<std::string> given;
  given.reserve(history.size());
  for (const HistoryEntry& e : history) given.push_back(e.MessageId);
  return ftn::NewMessageId(Net.Address, serial, given);
}

ftn::PackedMessage PackedFor(const HistoryEntry& e) {
  ftn::EchoMessage echo;
  echo.area = Net.Area;
  echo.kludges = {"MSGID: " + e.MessageId, std::string("PID: ") + kProgramId, "TZUTC: " + e.Zone,
                  "CHRS: CP437 2"};
  // A caller's line that a tosser would read as its own goes behind a blank.
  for (const std::string& line : e.Lines) echo.lines.push_back(ftn::EscapeBodyLine(line));
  echo.tearLine = std::string("--- ") + kProgramId;
  std::string origin = " * Origin: " + e.Bbs;
  std::string address = " (" + ftn::AddressText(Net.Address) + ")";
  if (origin.size() + address.size() > 79) origin.resize(79 - address.size());
  echo.originLine = origin + address;
  // Points are not named in SEEN-BY and PATH: their boss node is.
  ftn::Address self{Net.Address.zone, Net.Address.net, Net.Address.node, 0};
  ftn::Address uplink{Net.Uplink.zone, Net.Uplink.net, Net.Uplink.node, 0};
  std::vector<ftn::Address> seen = {self};
  if (!(uplink == self)) seen.push_back(uplink);
  std::sort(seen.begin(), seen.end(), [](const ftn::Address& a, const ftn::Address& b) {
    return a.net != b.net ? a.net < b.net : a.node < b.node;
  });
  echo.seenBy = ftn::NetNodeLines("SEEN-BY: ", seen);
  for (const std::string& p : ftn::NetNodeLines("\x01PATH: ", {self})) echo.kludges.push_back("PATH: " + p);

  ftn::PackedMessage m;
  m.origNode = Net.Address.node;
  m.origNet = Net.Address.net;
  m.destNode = Net.Uplink.node;
  m.destNet = Net.Uplink.net;
  m.dateTime = e.Date;
  m.toName = "All";
  m.fromName = e.From;
  m.subject = e.Lines.empty() ? std::string() : e.Lines.front().substr(0, 71);
  m.text = ftn::WriteEchoText(echo);
  return m;
}

ftn::PacketHeader HeaderNow() {
  ftn::PacketHeader h;
  platform::Date d = platform::GetDate();
  platform::TimeOfDay t = platform::GetTime();
  h.from = Net.Address;
  h.to = Net.Uplink;
  h.year = d.year;
  h.month = static_cast<std::uint16_t>(d.month - 1);
  h.day = d.day;
  h.hour = t.hour;
  h.minute = t.minute;
  h.second = t.second;
  h.password = Net.Password;
  h.revisionMajor = kVersionMajor;
  h.revisionMinor = kVersionMinor;
  return h;
}

// Writes the messages into the uplink's packet while its busy flag is ours.
// Answers an empty text, or why it could not.
std::string WriteOutbound(const std::vector<ftn::PackedMessage>& messages) {
  std::string base = Hex(Net.Uplink.net, 4) + Hex(Net.Uplink.node, 4);
  std::string dir = Net.Outbound;
  std::string name = base;
  if (Net.Uplink.point != 0) {
    dir = JoinPath(Net.Outbound, base + ".pnt");
    if (platform::MakeDir(dir) != platform::kOk) return "the outbound folder " + dir + " cannot be made";
    name = "0000" + Hex(Net.Uplink.point, 4);
  }
  std::string busy = JoinPath(dir, name + ".bsy");
  std::string out = JoinPath(dir, name + ".out");

  StepFlag(busy, OurBusyFlagText());
  if (std::string busyReason; !TakeBusyFlag(busy, busyReason)) {
    StepFlag(std::string(), std::string());
    return busyReason;
  }

  std::string reason;
  std::string bytes;
  if (kit::FileExists(out)) {
    ftn::Packet old;
    std::string why;
    if (!ReadWhole(out, bytes) || !ftn::ReadPacket(bytes, old, why)) {
      reason = "the packet waiting in " + out + " cannot be added to";
    } else {
      bytes.resize(bytes.size() - 2);
    }
  } else {
    bytes = ftn::WriteHeader(HeaderNow());
  }
  if (reason.empty()) {
    for (const ftn::PackedMessage& m : messages) bytes += ftn::WriteMessage(m);
    bytes.append(2, '\0');
    std::string target, temporary;
    platform::FileHandle handle = -1;
    StepBeside(out);
    if (platform::CreateBeside(out, target, handle, temporary) != platform::kOk) {
      reason = out + " cannot be written (" + platform::LastFileFailure().reason + ")";
    } else {
      bool written = platform::Write(handle, bytes.data(), bytes.size()) == platform::kOk &&
                     platform::Sync(handle) == platform::kOk;
      written = platform::Close(handle) == platform::kOk && written;
      if (written && StepOpen()) {
        // Put in place with the rest of the step, the flag held till then.
        StepReplace(temporary, target, true);
        StepErase(busy);
        return reason;
      }
      if (!written || platform::Rename(temporary, target) != platform::kOk) {
        platform::Erase(temporary);
        reason = out + " cannot be written (disk full?)";
      }
    }
  }
  StepFlag(std::string(), std::string());
  DropBusyFlag(busy);
  return reason;
}

}  // namespace

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
  return out + std::string(name);
}

bool ReadWhole(const std::string& name, std::string& bytes) {
  bytes.clear();
  platform::FileHandle handle = -1;
  if (platform::Open(name, platform::OpenMode::Read, handle) != platform::kOk) return false;
  char buffer[8192];
  std::size_t got = 0;
  bool ok = true;
  do {
    if (platform::Read(handle, buffer, sizeof buffer, got) != platform::kOk) {
      ok = false;
      break;
    }
    bytes.append(buffer, got);
  } while (got == sizeof buffer);
  platform::Close(handle);
  return ok;
}

int ExportPending(std::vector<HistoryEntry>& history) {
  std::vector<ftn::PackedMessage> messages;
  for (const HistoryEntry& e : history)
    if (e.Pending) messages.push_back(PackedFor(e));
  if (messages.empty()) return 0;
  std::string reason = WriteOutbound(messages);
  if (!reason.empty()) {
    NetLog("Export to " + ftn::AddressText(Net.Uplink) + " failed: " + reason + "; the next toss tries again.");
    return -1;
  }
  for (HistoryEntry& e : history) e.Pending = false;
  NetLog("Exported " + std::to_string(messages.size()) + " message(s) to " + ftn::AddressText(Net.Uplink) + ".");
  return static_cast<int>(messages.size());
}

void RelaySavedMessage() {
  if (!Net.On) return;
  HistoryEntry entry;
  entry.Lines = WorkFileLines();

  platform::Date d = platform::GetDate();
  platform::TimeOfDay t = platform::GetTime();
  entry.Date = ftn::MessageDateTime(d.year, d.month, d.day, t.hour, t.minute, t.second);
  entry.Zone = ftn::ZoneText(platform::UtcOffsetMinutes());
  entry.From = kit::ProperName(kit::Kit.UserName).View();
  entry.Bbs = Net.Origin;
  entry.Local = true;
  entry.Pending = true;

  std::vector<HistoryEntry> history = ReadHistory();
  entry.MessageId = NewMessageId(history);
  history.push_back(entry);
  ExportPending(history);
  // A message is shown only with its entry: without one the save fails, the
  // old message kept.
  if (!WriteHistory(history)) {
    NetLog("The history cannot be written; the message is not saved.");
    platform::Halt(platform::kDiskError);
  }
}

}  // namespace app
