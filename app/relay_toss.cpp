#include "app/relay_toss.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/door_state.h"
#include "app/history.h"
#include "app/messages.h"
#include "app/net_config.h"
#include "app/relay_commands.h"
#include "app/relay_export.h"
#include "app/relay_log.h"
#include "app/relay_text.h"
#include "app/text_utils.h"
#include "kit/bbs/door_context.h"
#include "kit/ftn/body_lines.h"
#include "kit/ftn/dates.h"
#include "kit/ftn/message_id.h"
#include "kit/ftn/packet_reader.h"
#include "kit/ftn/packet.h"
#include "kit/io/helpers.h"
#include "platform/files/archive.h"
#include "platform/files/files.h"
#include "platform/files/text_file.h"
#include "platform/runtime.h"

namespace app {

namespace ftn = kit::ftn;

namespace {

// The node a toss writes its work file under; no drop file names a node so.
constexpr const char* kTossNode = "NET";

bool SameText(std::string_view a, std::string_view b) { return UpperCase437(a) == UpperCase437(b); }

// The newest a toss keeps of what it reads, as the history keeps no more.
constexpr std::size_t kKept = kHistoryLength;
// A message text longer than any a caller here could leave, by far.
constexpr std::size_t kTextLimit = 64 * 1024;
// A message id's longest: an address of four 5-digit numbers and a serial
// with room to spare.
constexpr std::size_t kIdLength = 64;
// The inbound's files the toss does not understand and has said so once.
constexpr const char* kOddName = "VEXOODD.DAT";

bool HasExtension(std::string_view name, std::string_view ext) {
  return name.size() > ext.size() && SameText(name.substr(name.size() - ext.size()), ext);
}

bool IsPacketName(std::string_view name) { return HasExtension(name, ".pkt"); }

// ArcMail's names: the weekday's two letters and a digit or letter.
bool IsBundleName(std::string_view name) {
  if (name.size() < 5 || name[name.size() - 4] != '.') return false;
  std::string ext = UpperCase437(name.substr(name.size() - 3, 2)).Str();
  char last = name.back();
  bool tail = (last >= '0' && last <= '9') || (last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z');
  return tail && (ext == "MO" || ext == "TU" || ext == "WE" || ext == "TH" || ext == "FR" || ext == "SA" || ext == "SU");
}

// `kind` is "packet" or "bundle".
void MoveToBad(const std::string& path, const std::string& name, std::string_view kind, std::string_view why) {
  std::string bad = JoinPath(Net.Inbound, "bad");
  std::string to = JoinPath(bad, name);
  std::string what = std::string(kind) + " " + name + " " + std::string(why);
  what[0] = static_cast<char>(what[0] - 'a' + 'A');
  if (platform::MakeDir(bad) == platform::kOk) {
    for (int i = 1; kit::FileExists(to); ++i) to = JoinPath(bad, name + "." + std::to_string(i));
    if (platform::Rename(path, to) == platform::kOk) {
      NetLog(what + ": moved to " + to + ".");
      Say("bad " + std::string(kind) + " " + name + ": " + std::string(why) + ", moved to " + to);
      return;
    }
  }
  NetLog(what + ": it cannot be moved to " + bad + " and stays.");
  Say("bad " + std::string(kind) + " " + name + ": " + std::string(why) + ", left in place (" + bad +
      " cannot take it)");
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
  std::uint64_t order = 0;  // as read, for messages of the same time
};

bool Older(const Tossed& a, const Tossed& b) { return a.when != b.when ? a.when < b.when : a.order < b.order; }

// The newest few of any number of messages, oldest first.
void Keep(std::vector<Tossed>& kept, Tossed t) {
  kept.insert(std::upper_bound(kept.begin(), kept.end(), t, Older), std::move(t));
  if (kept.size() > kKept) kept.erase(kept.begin());
}

// A field of one line from elsewhere (a name, a date, an id): held to its
// length, every control byte a blank, so nothing in it can start a record
// or move a cursor.
std::string Field(std::string_view text, std::size_t longest) {
  std::string out(text.substr(0, longest));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// A file's bytes through the files service.
class FileSource : public ftn::ByteSource {
 public:
  explicit FileSource(platform::FileHandle handle) : handle_(handle) {}
  bool Read(char* buffer, std::size_t size, std::size_t& got) override {
    return platform::Read(handle_, buffer, size, got) == platform::kOk;
  }

 private:
  platform::FileHandle handle_;
};

// One entry of a bundle.
class EntrySource : public ftn::ByteSource {
 public:
  explicit EntrySource(platform::ArchiveEntries& entries) : entries_(entries) {}
  bool Read(char* buffer, std::size_t size, std::size_t& got) override { return entries_.Read(buffer, size, got, failure); }
  std::string failure;

 private:
  platform::ArchiveEntries& entries_;
};

struct Counts {
  std::size_t fresh = 0, old = 0, skipped = 0;
};

// What one file (a packet or a bundle) gives: applied only when all of it
// has been read.
struct Batch {
  // The ids it brings go into the run's seen list as they come, and are
  // taken back out when the file turns out broken.
  std::size_t seenFrom = 0;
  std::vector<Tossed> taken;
  Counts counts;
};

// What one toss has applied: the ids now seen, the newest messages, counts.
struct Run {
  SeenList seen;
  std::vector<Tossed> kept;
  std::uint64_t order = 0;
  Counts counts;

  void Apply(Batch& batch) {
    for (Tossed& t : batch.taken) Keep(kept, std::move(t));
    counts.fresh += batch.counts.fresh;
    counts.old += batch.counts.old;
    counts.skipped += batch.counts.skipped;
  }
};

// A message as the door keeps it: read in its character set, its control
// lines as typed, held to the editor's lines and columns and the names to
// their fields.
Tossed Taken(const ftn::PackedMessage& m, const ftn::EchoMessage& echo, const std::string& id, Run& run) {
  std::string chrs = ftn::KludgeValue(echo, "CHRS");
  Tossed t;
  t.entry.Date = Field(m.dateTime, 19);
  t.entry.Zone = Field(ftn::KludgeValue(echo, "TZUTC"), 5);
  // Another BBS's caller reaches ours through these: they get what a
  // caller's own typing gets.
  t.entry.From = Field(InCp437(chrs, m.fromName), kit::Kit.UserName.Capacity());
  ftn::Address origin;
  std::string bbs;
  if (!ftn::SplitOrigin(echo.originLine, bbs, origin)) bbs.clear();
  t.entry.Bbs = Field(InCp437(chrs, bbs), 79);
  t.entry.MessageId = id;
  std::size_t most = Config.MaxLines > 0 ? static_cast<std::size_t>(Config.MaxLines) : 1;
  bool cut = false;
  for (const std::string& line : echo.lines) {
    for (std::string& piece : WrapAsEditor(InCp437(chrs, ftn::UnescapeBodyLine(line)))) {
      if (t.entry.Lines.size() == most) {
        cut = true;
        break;
      }
      t.entry.Lines.emplace_back(StoredLine(piece).View());
    }
  }
  if (cut) {
    NetLog("Toss: the message " + t.entry.MessageId + " has more than " + std::to_string(most) +
           " lines; the lines past them are dropped.");
  }
  t.when = ftn::UtcSeconds(t.entry.Date, t.entry.Zone);
  t.order = run.order++;
  return t;
}

enum class Outcome { Applied, OthersToo, Bad };

// One packet, from a file or a bundle: its messages of the area that are
// new join the batch. Bad with the reason in `why`.
Outcome ReadOnePacket(ftn::ByteSource& source, Run& run, Batch& batch, std::string& why) {
  ftn::PacketReader reader(source, kTextLimit);
  ftn::PacketHeader header;
  if (!reader.ReadHeader(header, why)) {
    why = "is broken (" + why + ")";
    return Outcome::Bad;
  }
  ftn::Address to = header.to;
  if (to.zone == 0) to.zone = Net.Address.zone;
  if (!(to == Net.Address)) {
    why = "is for " + ftn::AddressText(to) + ", not for this BBS";
    return Outcome::Bad;
  }
  if (!SameText(header.password, Net.Password)) {
    why = "has the wrong password";
    return Outcome::Bad;
  }
  bool othersToo = false;
  for (;;) {
    ftn::PackedMessage m;
    std::string reason;
    ftn::PacketReader::Step step = reader.Next(m, reason);
    if (step == ftn::PacketReader::Step::End) break;
    if (step == ftn::PacketReader::Step::Broken) {
      why = "is broken (" + reason + ")";
      return Outcome::Bad;
    }
    if (step == ftn::PacketReader::Step::TooLong) {
      ++batch.counts.skipped;
      NetLog("Toss: a message is skipped: " + reason + ".");
      continue;
    }
    ftn::EchoMessage echo;
    if (!ftn::ReadEchoText(m.text, echo) || !SameText(echo.area, Net.Area)) {
      othersToo = true;
      continue;
    }
    std::string id = Field(ftn::KludgeValue(echo, "MSGID"), kIdLength);
    if (id.empty()) id = ftn::MessageDigest(m, echo);
    if (SeenBefore(run.seen, id) || FromUs(echo, id)) {
      ++batch.counts.old;
      continue;
    }
    MarkSeen(run.seen, id);
    ++batch.counts.fresh;
    Keep(batch.taken, Taken(m, echo, id, run));
  }
  return othersToo ? Outcome::OthersToo : Outcome::Applied;
}

// The first bytes say what a file is, whatever its name.
bool LooksLikeZip(platform::FileHandle handle) {
  char head[4] = {};
  std::size_t got = 0;
  bool zip = platform::Read(handle, head, sizeof head, got) == platform::kOk && got == 4 &&
             std::string_view(head, 4) == std::string_view("PK\x03\x04", 4);
  platform::Seek(handle, 0);
  return zip;
}

// A bundle: each packet in it read as a packet file is. Any entry that is no
// packet, or a packet with other areas, keeps the bundle for the BBS's own
// tosser.
Outcome ReadBundle(platform::FileHandle handle, Run& run, Batch& batch, std::string& why,
                   int& packetsIn) {
  std::string failure;
  std::unique_ptr<platform::ArchiveEntries> entries = platform::OpenArchive(handle, failure);
  // The library's words may quote the bundle's own bytes.
  auto unreadable = [](const std::string& text) { return "cannot be read (" + Field(text, 120) + ")"; };
  if (!entries) {
    why = unreadable(failure);
    return Outcome::Bad;
  }
  Outcome outcome = Outcome::Applied;
  std::string entry;
  while (entries->Next(entry, failure)) {
    if (!IsPacketName(entry)) {
      outcome = Outcome::OthersToo;
      continue;
    }
    ++packetsIn;
    EntrySource source(*entries);
    std::string reason;
    Outcome one = ReadOnePacket(source, run, batch, reason);
    if (!source.failure.empty()) {
      why = unreadable(source.failure);
      return Outcome::Bad;
    }
    if (one == Outcome::Bad) {
      why = "holds the packet " + Field(entry, 64) + ", which " + reason;
      return Outcome::Bad;
    }
    if (one == Outcome::OthersToo) outcome = Outcome::OthersToo;
  }
  if (!failure.empty()) {
    why = unreadable(failure);
    return Outcome::Bad;
  }
  return outcome;
}

std::vector<std::string> ReadOddNames() {
  std::vector<std::string> names;
  platform::TextFile file;
  if (platform::OpenText(file, kOddName, platform::OpenMode::Read) != platform::kOk) return names;
  std::string line;
  while (platform::ReadLine(file, line)) names.push_back(line);
  platform::CloseText(file);
  return names;
}

void WriteOddNames(const std::vector<std::string>& names) {
  if (names.empty()) {
    platform::Erase(kOddName);
    return;
  }
  platform::TextFile file;
  if (platform::OpenText(file, kOddName, platform::OpenMode::Rewrite) != platform::kOk) return;
  for (const std::string& name : names) platform::WriteLine(file, name);
  platform::CloseText(file);
}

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
    platform::Halt(kCommandFailed);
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
    platform::Halt(kCommandFailed);
  }
  std::sort(names.begin(), names.end());

  Run run;
  run.seen = ReadSeen();
  std::vector<std::string> oddBefore = ReadOddNames(), oddNow;
  std::vector<std::string> done;
  int packets = 0, bad = 0, foreign = 0;
  for (const std::string& name : names) {
    std::string path = JoinPath(Net.Inbound, name);
    std::string shown(ShownText(name, 64).View());
    // Left for whoever it is for, or for a later toss; said once.
    auto leave = [&](const std::string& why) {
      // Kept by a name of one line: a peer chose it.
      std::string key = Field(name, 255);
      oddNow.push_back(key);
      if (std::find(oddBefore.begin(), oddBefore.end(), key) == oddBefore.end())
        NetLog("Toss: " + shown + " in the inbound " + why + "; it is left alone.");
    };
    platform::FileHandle handle = -1;
    if (platform::Open(path, platform::OpenMode::Read, handle) != platform::kOk) {
      leave("cannot be read (" + platform::LastFileFailure().reason + ")");
      continue;
    }
    bool zip = LooksLikeZip(handle);
    std::string unavailable;
    if (zip && !platform::ArchivesAvailable(unavailable)) {
      platform::Close(handle);
      leave("is a bundle, and no bundle can be read here: " + unavailable);
      continue;
    }
    if (!zip && !IsPacketName(name)) {
      platform::Close(handle);
      if (IsBundleName(name)) {
        MoveToBad(path, shown, "bundle", "is no bundle the door can read (not a ZIP file)");
        ++bad;
      } else {
        leave("is neither a packet nor a bundle");
      }
      continue;
    }
    // A packet or bundle counts only once it is read whole: one found
    // broken half way gives nothing to the history.
    Batch batch;
    batch.seenFrom = run.seen.Size();
    std::string why;
    int packetsIn = zip ? 0 : 1;
    FileSource file(handle);
    Outcome outcome = zip ? ReadBundle(handle, run, batch, why, packetsIn) : ReadOnePacket(file, run, batch, why);
    platform::Close(handle);
    if (outcome == Outcome::Bad) {
      run.seen.TruncateTo(batch.seenFrom);
      MoveToBad(path, shown, zip ? "bundle" : "packet", why);
      ++bad;
      continue;
    }
    if (packetsIn == 0) {
      leave("is a ZIP file with no packet in it");
      continue;
    }
    packets += packetsIn;
    run.Apply(batch);
    if (outcome == Outcome::OthersToo) {
      ++foreign;
      Say((zip ? "bundle " : "packet ") + shown + " also carries other areas or files: left for the BBS's tosser");
    } else {
      done.push_back(path);
    }
  }
  WriteOddNames(oddNow);

  if (run.counts.fresh > 0) {
    ShowEntry(&run.kept.back().entry);
    for (Tossed& t : run.kept) {
      history.push_back(t.entry);
      NetLog("Tossed a message of " + ShownAuthor(t.entry) + " (" + t.entry.MessageId + ").");
    }
    if (run.counts.fresh > run.kept.size())
      NetLog("Toss: " + std::to_string(run.counts.fresh - run.kept.size()) +
             " older new message(s) are only marked as seen: the history keeps the newest.");
    if (!WriteSeen(run.seen) || !WriteHistory(history)) {
      Say("the history or the seen list cannot be written in the door's directory; the packets stay");
      NetLog("Toss: the history or the seen list cannot be written; the packets stay.");
      platform::Halt(kCommandFailed);
    }
  }
  for (const std::string& path : done) StepErase(path);
  step.Commit();
  platform::Close(lock);

  std::string report = "tossed " + std::to_string(packets) + " packet(s): " + std::to_string(run.counts.fresh) +
                       " new message(s), " + std::to_string(run.counts.old) + " seen before or our own";
  if (run.counts.skipped > 0) report += ", " + std::to_string(run.counts.skipped) + " too long and skipped";
  if (bad > 0) report += ", " + std::to_string(bad) + " moved to bad";
  Say(report);
  if (run.counts.fresh > 0) Say("the current message is now from " + ShownAuthor(run.kept.back().entry));
  if (bad > 0 || foreign > 0 || run.counts.skipped > 0) NetLog("Toss: " + report + ".");
  bool pendingLeft = std::any_of(history.begin(), history.end(), [](const HistoryEntry& e) { return e.Pending; });
  if (pendingLeft) Say("messages for the uplink are still waiting: see " + std::string(kNetLogName));
  platform::Halt(platform::kNormalEnd);
}

}  // namespace app
