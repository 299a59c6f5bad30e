// The relay over the network. Every message a caller saves is kept in the
// history and goes out in the uplink's packet of the Binkley-style outbound:
// NNNNnnnn.out (net and node in hex) in the Outbound folder, or
// NNNNnnnn.pnt/0000pppp.out for a point, written while the node's busy flag
// NNNNnnnn.bsy is ours, so a mailer sending that packet never meets it half
// written. A packet there already has our messages added before its end mark;
// the new packet takes the old one's place in one step.
//
// The toss reads every *.pkt in the Inbound folder whole before it applies
// anything. A packet that cannot be read, is for another address or brings the
// wrong password goes to Inbound/bad untouched. The area's messages that are
// new (by message id, and not our own) join the history, the newest becomes
// the current message, and only then are the packets erased. A packet that
// also carries other areas is left where it is for the BBS's own tosser.
#include "app/relay.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/door_state.h"
#include "app/history.h"
#include "app/messages.h"
#include "app/net_config.h"
#include "app/prompts.h"
#include "app/termination.h"
#include "app/text_utils.h"
#include "kit/bbs/door_context.h"
#include "kit/ftn/packet.h"
#include "kit/io/helpers.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/files/files.h"
#include "platform/files/text_file.h"
#include "platform/runtime.h"

namespace app {

namespace ftn = kit::ftn;

namespace {

constexpr const char* kNetLogName = "VEXONET.LOG";
constexpr const char* kProgramId = "VEXO 2.15";
constexpr std::uint8_t kRevisionMajor = 2, kRevisionMinor = 15;
// The node a toss writes its work file under; no drop file names a node so.
constexpr const char* kTossNode = "NET";

constexpr std::uint16_t kFailed = 1;
constexpr std::uint16_t kNoNetwork = 2;
constexpr std::uint16_t kUsage = 13;

std::string Two(int v) { return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }

std::string Hex(std::uint32_t value, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return out;
}

std::string NowText() {
  platform::Date d = platform::GetDate();
  platform::TimeOfDay t = platform::GetTime();
  return std::to_string(d.year) + "-" + Two(d.month) + "-" + Two(d.day) + " " + Two(t.hour) + ":" +
         Two(t.minute) + ":" + Two(t.second);
}

// The network's own log in the door's directory, and the activity log of a
// call when one is open. Nothing logged ever holds the password.
void NetLog(std::string_view text) {
  LogLine(text);
  platform::TextFile log;
  platform::OpenMode mode = kit::FileExists(kNetLogName) ? platform::OpenMode::Append : platform::OpenMode::Rewrite;
  if (platform::OpenText(log, kNetLogName, mode) != platform::kOk) return;
  platform::WriteLine(log, NowText() + "  " + std::string(text));
  platform::CloseText(log);
}

void Say(std::string_view text) {
  platform::ConsoleWrite(text);
  platform::ConsoleWrite("\n");
}

std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

std::string ZoneText(int minutes) {
  std::string sign = minutes < 0 ? "-" : "";
  int a = minutes < 0 ? -minutes : minutes;
  return sign + Two(a / 60) + Two(a % 60);
}

int ZoneMinutes(std::string_view zone) {
  bool negative = !zone.empty() && zone.front() == '-';
  if (!zone.empty() && (zone.front() == '-' || zone.front() == '+')) zone.remove_prefix(1);
  if (zone.size() != 4) return 0;
  for (char c : zone)
    if (c < '0' || c > '9') return 0;
  int m = ((zone[0] - '0') * 10 + zone[1] - '0') * 60 + (zone[2] - '0') * 10 + zone[3] - '0';
  return negative ? -m : m;
}

// Seconds since 1970 UTC of a message date and its zone; 0 when the date
// cannot be read, which sorts it first.
std::int64_t UtcSeconds(std::string_view date, std::string_view zone) {
  static const std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (date.size() < 19) return 0;
  auto num = [&](std::size_t at) { return (date[at] - '0') * 10 + (date[at + 1] - '0'); };
  for (std::size_t at : {0u, 7u, 11u, 14u, 17u})
    if (date[at] < '0' || date[at] > '9' || date[at + 1] < '0' || date[at + 1] > '9') return 0;
  std::size_t month = kMonths.find(date.substr(3, 3));
  if (month == std::string_view::npos || month % 3 != 0) return 0;
  int yy = num(7);
  int year = yy < 80 ? 2000 + yy : 1900 + yy;
  std::int64_t days = DaysFromCivil(year, static_cast<int>(month / 3) + 1, num(0));
  return days * 86400 + num(11) * 3600 + num(14) * 60 + num(17) - ZoneMinutes(zone) * 60;
}

// The message id's serial: the time, and past every serial this BBS gave.
std::string NewMessageId(const std::vector<HistoryEntry>& history) {
  platform::Date d = platform::GetDate();
  platform::TimeOfDay t = platform::GetTime();
  std::int64_t local = DaysFromCivil(d.year, d.month, d.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  auto serial = static_cast<std::uint32_t>(local - platform::UtcOffsetMinutes() * 60);
  std::string prefix = ftn::AddressText(Net.Address) + " ";
  for (const HistoryEntry& e : history) {
    if (e.MessageId.compare(0, prefix.size(), prefix) != 0) continue;
    std::uint32_t used = 0;
    for (char c : e.MessageId.substr(prefix.size())) {
      int v = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
      if (v < 0) break;
      used = used * 16 + static_cast<std::uint32_t>(v);
    }
    if (used >= serial) serial = used + 1;
  }
  return prefix + Hex(serial, 8);
}

ftn::PackedMessage PackedFor(const HistoryEntry& e) {
  ftn::EchoMessage echo;
  echo.area = Net.Area;
  echo.kludges = {"MSGID: " + e.MessageId, std::string("PID: ") + kProgramId, "TZUTC: " + e.Zone,
                  "CHRS: CP437 2"};
  // Tossers gather every SEEN-BY line of a message, wherever it stands, and
  // rewrite them: a caller's line that begins so keeps its words behind a blank.
  for (const std::string& line : e.Lines)
    echo.lines.push_back(line.rfind("SEEN-BY:", 0) == 0 ? " " + line : line);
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
  h.revisionMajor = kRevisionMajor;
  h.revisionMinor = kRevisionMinor;
  return h;
}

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

  platform::FileHandle flag = -1;
  int error = platform::Open(busy, platform::OpenMode::CreateExclusive, flag);
  if (error == platform::kAccessDenied && kit::FileExists(busy)) return "the mailer is busy with the uplink (" + busy + ")";
  if (error != platform::kOk) return "the busy flag " + busy + " cannot be made (" + platform::LastFileFailure().reason + ")";
  platform::Close(flag);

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
    if (platform::CreateBeside(out, target, handle, temporary) != platform::kOk) {
      reason = out + " cannot be written (" + platform::LastFileFailure().reason + ")";
    } else {
      bool written = platform::Write(handle, bytes.data(), bytes.size()) == platform::kOk &&
                     platform::Sync(handle) == platform::kOk;
      written = platform::Close(handle) == platform::kOk && written;
      if (!written || platform::Rename(temporary, target) != platform::kOk) {
        platform::Erase(temporary);
        reason = out + " cannot be written (disk full?)";
      }
    }
  }
  platform::Erase(busy);
  return reason;
}

// Every message of the history still waiting goes out, oldest first.
// Answers how many went, or -1 after a logged failure.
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

// The current message's files from an entry, or erased when there is none.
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

void Toss() {
  int lock = LockHistory();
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
      t.when = UtcSeconds(t.entry.Date, t.entry.Zone);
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
  for (const std::string& path : done) platform::Erase(path);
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

void ListHistory() {
  std::vector<HistoryEntry> history = ReadHistory();
  if (history.empty()) {
    Say("no messages in the history");
    platform::Halt(0);
  }
  for (std::size_t i = history.size(); i-- > 0;) {
    const HistoryEntry& e = history[i];
    std::string line = std::to_string(history.size() - i) + (i + 1 == history.size() ? "* " : "  ") + e.Date +
                       "  " + e.From + "  " + (e.Local ? std::string("(here)") : e.Bbs) + "  " +
                       (e.Lines.empty() ? std::string("(empty)") : e.Lines.front());
    if (e.Pending) line += "  [not yet sent]";
    Say(line);
  }
  platform::Halt(0);
}

void RemoveCurrent() {
  int lock = LockHistory();
  std::vector<HistoryEntry> history = ReadHistory();
  if (history.empty()) {
    platform::Close(lock);
    Say("no message to take down: the history is empty");
    platform::Halt(kFailed);
  }
  HistoryEntry removed = history.back();
  history.pop_back();
  ShowEntry(history.empty() ? nullptr : &history.back());
  if (!WriteHistory(history)) {
    platform::Close(lock);
    Say("the history cannot be written in the door's directory");
    platform::Halt(kFailed);
  }
  platform::Close(lock);
  std::string back = history.empty() ? std::string("no message is shown now")
                                     : "the message of " + ShownAuthor(history.back()) + " is back";
  NetLog("Sysop took down the message of " + ShownAuthor(removed) + " (" + removed.MessageId + "); " + back + ".");
  Say("took down the message of " + ShownAuthor(removed) + "; " + back);
  platform::Halt(0);
}

}  // namespace

void RelaySavedMessage() {
  if (!Net.On) return;
  HistoryEntry entry;
  entry.Lines = WorkFileLines();

  platform::Date d = platform::GetDate();
  platform::TimeOfDay t = platform::GetTime();
  entry.Date = ftn::MessageDateTime(d.year, d.month, d.day, t.hour, t.minute, t.second);
  entry.Zone = ZoneText(platform::UtcOffsetMinutes());
  entry.From = kit::ProperName(kit::Kit.UserName).View();
  entry.Bbs = Net.Origin;
  entry.Local = true;
  entry.Pending = true;

  int lock = LockHistory();
  std::vector<HistoryEntry> history = ReadHistory();
  entry.MessageId = NewMessageId(history);
  history.push_back(entry);
  ExportPending(history);
  if (!WriteHistory(history)) NetLog("The history cannot be written; the message is saved but not sent.");
  if (lock >= 0) platform::Close(lock);
}

void NetCommandMain() {
  std::string mode = platform::ParamStr(1);
  if (platform::ParamCount() > 2) {
    Say("usage: vexo --toss|--history|--remove [<door directory>]");
    platform::Halt(kUsage);
  }
  std::string dir = platform::ParamCount() == 2 ? platform::ParamStr(2) : std::string();
  if (!dir.empty() && platform::ChangeDir(dir) != platform::kOk) {
    Say("the door directory " + dir + " cannot be entered");
    platform::Halt(kFailed);
  }
  if (!kit::FileExists("VEXO.CFG")) {
    Say("no VEXO.CFG in the door directory");
    platform::Halt(kFailed);
  }
  ReadConfig("VEXO.CFG");
  DefaultPrompts();
  ReadNetConfig();
  if (mode == "--toss" && !Net.On) {
    Say(std::string("no ") + kNetConfigName + " in the door directory: the door is on no network");
    platform::Halt(kNoNetwork);
  }
  if (mode == "--toss") Toss();
  if (mode == "--history") ListHistory();
  RemoveCurrent();
}

}  // namespace app
