// The history file is a text file of records, a key at the start of each line
// so that no message line can be taken for anything else:
//   Format 2 / Message / Date <date> / Zone <tzutc> / From <name> / Bbs <bbs> /
//   Id <msgid> / Local / Pending / Line <text> ... / End
// Fields come from other BBSes, so a byte below 32 and the backslash are
// written as a backslash and two hex digits ("\0D", "\5C"): no CR, LF or
// Ctrl-Z in a field can end a line, and every line of the file is one the
// writer made. A file without the "Format 2" line is one of the door before
// it, read as it was written. A file that breaks these rules is not read as
// a shorter history: it is set aside whole, reported, and a new one begun.
#include "app/history.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/messages.h"
#include "app/relay_commands.h"
#include "app/relay_log.h"
#include "kit/bbs/lock_wait.h"
#include "kit/ftn/dates.h"
#include "kit/io/helpers.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/files/text_file.h"
#include "platform/runtime.h"

namespace app {

namespace {

constexpr const char* kHistoryLockName = "VEXOHIST.LCK";
constexpr const char* kFormatLine = "Format 2";
constexpr char kFieldEscape = '\\';
// The text reader keeps the first 255 characters of a line, so the writer
// keeps every line shorter: a line of 255 is one that was cut.
constexpr std::size_t kLongestLine = platform::kMaxLine - 1;

bool NeedsEscape(char c) { return static_cast<std::uint8_t>(c) < 32 || c == kFieldEscape; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// How much of the value's start has a written form that fits in `room`; an
// escape is never cut in two.
std::size_t Fitting(std::string_view value, std::size_t room) {
  std::size_t used = 0, count = 0;
  for (char c : value) {
    std::size_t width = NeedsEscape(c) ? 3 : 1;
    if (used + width > room) break;
    used += width;
    ++count;
  }
  return count;
}

std::string Escaped(std::string_view value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : value) {
    if (!NeedsEscape(c)) {
      out += c;
      continue;
    }
    auto b = static_cast<std::uint8_t>(c);
    out += kFieldEscape;
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// False on a broken escape, or a byte that the writer would have escaped.
bool Unescaped(std::string_view text, std::string& value) {
  value.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (static_cast<std::uint8_t>(c) < 32) return false;
    if (c != kFieldEscape) {
      value += c;
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    char byte = static_cast<char>(high * 16 + low);
    if (!NeedsEscape(byte)) return false;
    value += byte;
    i += 2;
  }
  return true;
}

// A field too long for one line keeps the start that fits.
void AddLine(std::string& bytes, std::string_view key, std::string_view value) {
  bytes += key;
  bytes += ' ';
  bytes += Escaped(value.substr(0, Fitting(value, kLongestLine - key.size() - 1)));
  bytes += "\r\n";
}

void AddLine(std::string& bytes, std::string_view line) {
  bytes += line;
  bytes += "\r\n";
}

// A seen list's day: yyyymmdd in one number, small beside its id.
std::uint32_t Today() {
  platform::Date d = platform::GetDate();
  return static_cast<std::uint32_t>(d.year * 10000 + d.month * 100 + d.day);
}

std::int64_t DayNumber(std::uint32_t day) {
  return kit::ftn::DaysFromCivil(static_cast<int>(day / 10000), static_cast<int>(day / 100 % 100),
                                 static_cast<int>(day % 100));
}

std::string DayText(std::uint32_t day) {
  return std::to_string(day / 10000) + "-" + kit::ftn::Two(static_cast<int>(day / 100 % 100)) + "-" +
         kit::ftn::Two(static_cast<int>(day % 100));
}

// "2027-01-04". A day after today counts as today, so a clock that was wrong
// once keeps no id for ever.
bool ParseDay(std::string_view text, std::uint32_t today, std::uint32_t& day) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  day = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) continue;
    if (text[i] < '0' || text[i] > '9') return false;
    day = day * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  std::uint32_t month = day / 100 % 100, date = day % 100;
  if (month < 1 || month > 12 || date < 1 || date > 31) return false;
  if (day > today) day = today;
  return true;
}

bool Field(const std::string& line, std::string_view key, std::string& value) {
  if (line.compare(0, key.size(), key) != 0) return false;
  if (line.size() == key.size()) {
    value.clear();
    return true;
  }
  if (line[key.size()] != ' ') return false;
  value = line.substr(key.size() + 1);
  return true;
}

// Written beside the old file and put in its place in one step, so a full
// disk leaves the old one whole.
// A file written a piece at a time beside the one it replaces.
struct Replacement {
  std::string target, temporary;
  platform::FileHandle handle = -1;
  bool written = true;
};

bool BeginReplacing(const char* name, Replacement& r) {
  StepBeside(name);
  return platform::CreateBeside(name, r.target, r.handle, r.temporary) == platform::kOk;
}

void WritePiece(Replacement& r, std::string& bytes) {
  r.written = r.written && platform::Write(r.handle, bytes.data(), bytes.size()) == platform::kOk;
  bytes.clear();
}

// Inside a step the new file takes the old one's place with the step's
// other files; outside one, at once.
bool FinishReplacing(Replacement& r) {
  bool written = r.written && platform::Sync(r.handle) == platform::kOk;
  written = platform::Close(r.handle) == platform::kOk && written;
  if (written && StepOpen()) {
    StepReplace(r.temporary, r.target);
    return true;
  }
  if (!written || platform::Rename(r.temporary, r.target) != platform::kOk) {
    platform::Erase(r.temporary);
    return false;
  }
  return true;
}

bool ReplaceFile(const char* name, std::string bytes) {
  Replacement r;
  if (!BeginReplacing(name, r)) return false;
  WritePiece(r, bytes);
  return FinishReplacing(r);
}

// A damaged file keeps its place for the sysop under a name no run reads,
// and the door goes on as with none; when even that cannot be done the run
// stops rather than write over what it could not read.
void SetAside(const char* name, std::string_view stem, int lineNumber, std::string_view why) {
  std::string aside = std::string(stem) + ".BAD";
  for (int i = 1; kit::FileExists(aside); ++i) aside = std::string(stem) + ".BAD." + std::to_string(i);
  std::string what = std::string(name) + " is damaged at line " + std::to_string(lineNumber) + " (" +
                     std::string(why) + ")";
  if (platform::Rename(name, aside) != platform::kOk) {
    ReportNetTrouble(what + " and cannot be set aside as " + aside + ": nothing is written over it.");
    platform::Halt(kCommandFailed);
  }
  ReportNetTrouble(what + ": set aside as " + aside + ", and a new one begun.");
}

struct HistoryReader {
  std::vector<HistoryEntry> history;
  HistoryEntry* entry = nullptr;
  bool escaped = false;
  int lineNumber = 0;
  std::string why;
  std::string value;
  unsigned keysSeen = 0;

  // A field of the entry being read, each once.
  bool Take(const std::string& line, std::string_view key, unsigned bit, std::string& into) {
    if (!Field(line, key, value)) return false;
    if (keysSeen & bit) {
      why = std::string(key) + " twice in one message";
    } else if (escaped && !Unescaped(value, into)) {
      why = "a broken escape";
    } else if (!escaped) {
      into = value;
    }
    keysSeen |= bit;
    return true;
  }

  // False, with the reason, on a line the writer could not have made.
  bool Read(const std::string& line) {
    ++lineNumber;
    if (line.size() > kLongestLine) return (why = "a line too long, cut"), false;
    if (!entry) {
      if (line == "Message") {
        entry = &history.emplace_back();
        keysSeen = 0;
        return true;
      }
      why = line == "End" ? "an End outside a message" : "a line outside a message";
      return false;
    }
    std::string text;
    if (Field(line, "Line", value)) {
      if (escaped && !Unescaped(value, text)) return (why = "a broken escape"), false;
      entry->Lines.push_back(escaped ? text : value);
      return true;
    }
    if (line == "End") {
      entry = nullptr;
      return true;
    }
    if (line == "Message") return (why = "a message cut off"), false;
    if (line == "Local" || line == "Pending") {
      bool& flag = line == "Local" ? entry->Local : entry->Pending;
      if (flag) return (why = line + " twice in one message"), false;
      flag = true;
      return true;
    }
    bool known = Take(line, "Date", 1, entry->Date) || Take(line, "Zone", 2, entry->Zone) ||
                 Take(line, "From", 4, entry->From) || Take(line, "Bbs", 8, entry->Bbs) ||
                 Take(line, "Id", 16, entry->MessageId);
    if (!known) why = "an unknown key";
    return why.empty();
  }
};

}  // namespace

std::vector<HistoryEntry> ReadHistory() {
  platform::TextFile file;
  if (platform::OpenText(file, kHistoryName, platform::OpenMode::Read) != platform::kOk) return {};
  HistoryReader reader;
  std::string line;
  bool sound = true;
  if (platform::ReadLine(file, line)) {
    reader.escaped = line == kFormatLine;
    if (reader.escaped) reader.lineNumber = 1;
    sound = reader.escaped || reader.Read(line);
    while (sound && platform::ReadLine(file, line)) sound = reader.Read(line);
  }
  platform::CloseText(file);
  if (sound && reader.entry) {
    reader.why = "a message cut off";
    sound = false;
  }
  if (sound) return reader.history;
  SetAside(kHistoryName, "VEXOHIST", reader.lineNumber, reader.why);
  return {};
}

bool WriteHistory(std::vector<HistoryEntry>& history) {
  if (history.size() > kHistoryLength)
    history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kHistoryLength));
  std::string bytes;
  AddLine(bytes, kFormatLine);
  for (const HistoryEntry& e : history) {
    AddLine(bytes, "Message");
    AddLine(bytes, "Date", e.Date);
    AddLine(bytes, "Zone", e.Zone);
    AddLine(bytes, "From", e.From);
    AddLine(bytes, "Bbs", e.Bbs);
    AddLine(bytes, "Id", e.MessageId);
    if (e.Local) AddLine(bytes, "Local");
    if (e.Pending) AddLine(bytes, "Pending");
    for (const std::string& l : e.Lines) AddLine(bytes, "Line", l);
    AddLine(bytes, "End");
  }
  return ReplaceFile(kHistoryName, std::move(bytes));
}

namespace {

// The form an id is kept in: what fits on its line.
std::string SeenKey(std::string_view id) {
  return std::string(id.substr(0, Fitting(id, kLongestLine - std::string_view("Seen 0000-00-00 ").size())));
}

}  // namespace

bool SeenList::Has(std::string_view id) const {
  return Find(id, std::hash<std::string_view>()(id)) != entries_.size();
}

void SeenList::Add(std::string_view id, std::uint32_t day) {
  std::uint64_t hash = std::hash<std::string_view>()(id);
  if (Find(id, hash) != entries_.size()) return;
  // An id is kept cut to what fits on its line, far below 256 bytes.
  id = id.substr(0, 255);
  entries_.push_back({hash, static_cast<std::uint32_t>(bytes_.size()), day});
  bytes_ += static_cast<char>(id.size());
  bytes_ += id;
  if ((entries_.size() + 1) * 2 > slots_.size()) {
    Rebuild(slots_.empty() ? 64 : slots_.size() * 2);
  } else {
    Index(static_cast<std::uint32_t>(entries_.size() - 1));
  }
}

std::string_view SeenList::Id(std::size_t index) const {
  std::uint32_t at = entries_[index].offset;
  return std::string_view(bytes_).substr(at + 1, static_cast<unsigned char>(bytes_[at]));
}

void SeenList::TruncateTo(std::size_t size) {
  if (size >= entries_.size()) return;
  bytes_.resize(entries_[size].offset);
  entries_.resize(size);
  Rebuild(slots_.size());
}

std::size_t SeenList::Find(std::string_view id, std::uint64_t hash) const {
  if (slots_.empty()) return entries_.size();
  std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    std::size_t entry = slots_[slot] - 1;
    if (entries_[entry].hash == hash && Id(entry) == id) return entry;
  }
  return entries_.size();
}

void SeenList::Index(std::uint32_t entry) {
  std::size_t mask = slots_.size() - 1;
  std::size_t slot = entries_[entry].hash & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = entry + 1;
}

void SeenList::Rebuild(std::size_t slots) {
  slots_.assign(slots, 0);
  for (std::uint32_t i = 0; i < entries_.size(); ++i) Index(i);
}

SeenList ReadSeen() {
  SeenList seen;
  platform::TextFile file;
  if (platform::OpenText(file, kSeenName, platform::OpenMode::Read) != platform::kOk) return seen;
  std::uint32_t today = Today();
  std::string line, rest, id;
  bool escaped = false;
  int lineNumber = 0;
  std::string why;
  while (why.empty() && platform::ReadLine(file, line)) {
    ++lineNumber;
    std::uint32_t when = 0;
    if (lineNumber == 1 && line == kFormatLine) {
      escaped = true;
    } else if (!escaped) {
      // The door before this one kept bare ids, with no date.
      if (!line.empty()) seen.Add(SeenKey(line), today);
    } else if (line.size() > kLongestLine) {
      why = "a line too long, cut";
    } else if (!Field(line, "Seen", rest) || rest.size() < 12 || rest[10] != ' ') {
      why = "an unknown key";
    } else if (!ParseDay(std::string_view(rest).substr(0, 10), today, when) ||
               !Unescaped(std::string_view(rest).substr(11), id) || id.empty()) {
      why = "a broken date or escape";
    } else {
      seen.Add(id, when);
    }
  }
  platform::CloseText(file);
  if (why.empty()) return seen;
  SetAside(kSeenName, "VEXOSEEN", lineNumber, why);
  return {};
}

bool SeenBefore(const SeenList& seen, std::string_view id) { return seen.Has(SeenKey(id)); }

void MarkSeen(SeenList& seen, std::string_view id) {
  if (!id.empty()) seen.Add(SeenKey(id), Today());
}

// Written out a piece at a time, oldest first as they were met, so the file
// reads as a log and a long list is never a second time in memory.
bool WriteSeen(SeenList& seen) {
  std::int64_t oldest = DayNumber(Today()) - kSeenDays;
  Replacement r;
  if (!BeginReplacing(kSeenName, r)) return false;
  constexpr std::size_t kPiece = 64 * 1024;
  std::string bytes;
  AddLine(bytes, kFormatLine);
  for (std::size_t i = 0; i < seen.Size(); ++i) {
    if (DayNumber(seen.Day(i)) < oldest) continue;
    AddLine(bytes, "Seen " + DayText(seen.Day(i)), seen.Id(i));
    if (bytes.size() >= kPiece) WritePiece(r, bytes);
  }
  WritePiece(r, bytes);
  return FinishReplacing(r);
}

int LockHistory(bool inCall) {
  platform::FileHandle handle = -1;
  if (platform::Open(kHistoryLockName, platform::OpenMode::LockFile, handle) != platform::kOk) return -1;
  // Whoever holds it is done in moments: a toss or a save of a few files. A
  // holder that lets nobody in for the bound is not one of those.
  // Left open when the wait fails: every caller then ends the run, and the
  // failure it reports stays the lock's.
  if (kit::TakeFileLock(kHistoryLockName, handle, inCall) != kit::LockWaitEnd::Taken) return -1;
  return handle;
}

std::string ShownAuthor(const HistoryEntry& entry) {
  if (entry.Local || entry.Bbs.empty()) return entry.From;
  return entry.From + " of " + entry.Bbs;
}

}  // namespace app
