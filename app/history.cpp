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
#include <utility>

#include "app/relay_commands.h"
#include "app/relay_log.h"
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
constexpr char kEscape = '\\';
// The text reader keeps the first 255 characters of a line, so the writer
// keeps every line shorter: a line of 255 is one that was cut.
constexpr std::size_t kLongestLine = platform::kMaxLine - 1;

bool NeedsEscape(char c) { return static_cast<std::uint8_t>(c) < 32 || c == kEscape; }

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
    out += kEscape;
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
    if (c != kEscape) {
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
std::string KeyLine(std::string_view key, std::string_view value) {
  std::string line(key);
  line += ' ';
  return line + Escaped(value.substr(0, Fitting(value, kLongestLine - line.size())));
}

SeenDate Today() {
  platform::Date d = platform::GetDate();
  return {std::to_string(d.year) + "-" + kit::ftn::Two(d.month) + "-" + kit::ftn::Two(d.day),
          kit::ftn::DaysFromCivil(d.year, d.month, d.day)};
}

// A date after today counts as today, so a clock that was wrong once keeps
// no id for ever.
bool ParseDate(std::string_view text, const SeenDate& today, SeenDate& date) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int parts[3] = {0, 0, 0};
  std::size_t at = 0;
  for (int& part : parts) {
    for (; at < text.size() && text[at] != '-'; ++at) {
      if (text[at] < '0' || text[at] > '9') return false;
      part = part * 10 + (text[at] - '0');
    }
    ++at;
  }
  if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31) return false;
  date = {std::string(text), kit::ftn::DaysFromCivil(parts[0], parts[1], parts[2])};
  if (date.Day > today.Day) date = today;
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
bool ReplaceFile(const char* name, const std::vector<std::string>& lines) {
  std::string target, temporary;
  platform::FileHandle handle = -1;
  if (platform::CreateBeside(name, target, handle, temporary) != platform::kOk) return false;
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  bool written = platform::Write(handle, bytes.data(), bytes.size()) == platform::kOk &&
                 platform::Sync(handle) == platform::kOk;
  written = platform::Close(handle) == platform::kOk && written;
  if (!written || platform::Rename(temporary, target) != platform::kOk) {
    platform::Erase(temporary);
    return false;
  }
  return true;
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
    platform::Halt(kFailed);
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
  std::vector<std::string> lines = {kFormatLine};
  for (const HistoryEntry& e : history) {
    lines.push_back("Message");
    lines.push_back(KeyLine("Date", e.Date));
    lines.push_back(KeyLine("Zone", e.Zone));
    lines.push_back(KeyLine("From", e.From));
    lines.push_back(KeyLine("Bbs", e.Bbs));
    lines.push_back(KeyLine("Id", e.MessageId));
    if (e.Local) lines.push_back("Local");
    if (e.Pending) lines.push_back("Pending");
    for (const std::string& l : e.Lines) lines.push_back(KeyLine("Line", l));
    lines.push_back("End");
  }
  return ReplaceFile(kHistoryName, lines);
}

namespace {

// The form an id is kept in: what fits on its line.
std::string SeenKey(std::string_view id) {
  return std::string(id.substr(0, Fitting(id, kLongestLine - std::string_view("Seen 0000-00-00 ").size())));
}

}  // namespace

SeenList ReadSeen() {
  SeenList seen;
  platform::TextFile file;
  if (platform::OpenText(file, kSeenName, platform::OpenMode::Read) != platform::kOk) return seen;
  SeenDate today = Today();
  std::string line, rest, id;
  bool escaped = false;
  int lineNumber = 0;
  std::string why;
  while (why.empty() && platform::ReadLine(file, line)) {
    ++lineNumber;
    SeenDate when;
    if (lineNumber == 1 && line == kFormatLine) {
      escaped = true;
    } else if (!escaped) {
      // The door before this one kept bare ids, with no date.
      if (!line.empty()) seen.Ids.emplace(SeenKey(line), today);
    } else if (line.size() > kLongestLine) {
      why = "a line too long, cut";
    } else if (!Field(line, "Seen", rest) || rest.size() < 12 || rest[10] != ' ') {
      why = "an unknown key";
    } else if (!ParseDate(std::string_view(rest).substr(0, 10), today, when) ||
               !Unescaped(std::string_view(rest).substr(11), id) || id.empty()) {
      why = "a broken date or escape";
    } else {
      seen.Ids.insert_or_assign(id, when);
    }
  }
  platform::CloseText(file);
  if (why.empty()) return seen;
  SetAside(kSeenName, "VEXOSEEN", lineNumber, why);
  return {};
}

bool SeenBefore(const SeenList& seen, std::string_view id) { return seen.Ids.count(SeenKey(id)) != 0; }

void MarkSeen(SeenList& seen, std::string_view id) {
  if (!id.empty()) seen.Ids.emplace(SeenKey(id), Today());
}

bool WriteSeen(SeenList& seen) {
  std::int64_t oldest = Today().Day - kSeenDays;
  std::vector<std::pair<std::string, SeenDate>> kept;
  for (auto it = seen.Ids.begin(); it != seen.Ids.end();) {
    if (it->second.Day < oldest) {
      it = seen.Ids.erase(it);
    } else {
      kept.emplace_back(it->first, it->second);
      ++it;
    }
  }
  // Oldest first, as they were met, so the file reads as a log.
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return a.second.Day != b.second.Day ? a.second.Day < b.second.Day : a.first < b.first;
  });
  std::vector<std::string> lines = {kFormatLine};
  for (const auto& [id, when] : kept) lines.push_back(KeyLine("Seen " + when.Text, id));
  return ReplaceFile(kSeenName, lines);
}

int LockHistory() {
  platform::FileHandle handle = -1;
  platform::OpenMode mode = kit::FileExists(kHistoryLockName) ? platform::OpenMode::Append : platform::OpenMode::Rewrite;
  if (platform::Open(kHistoryLockName, mode, handle) != platform::kOk) return -1;
  // Whoever holds it is done in moments: a toss or a save of a few files.
  while (platform::TryLock(handle) != platform::kOk) platform::Delay(20);
  return handle;
}

std::string ShownAuthor(const HistoryEntry& entry) {
  if (entry.Local || entry.Bbs.empty()) return entry.From;
  return entry.From + " of " + entry.Bbs;
}

}  // namespace app
