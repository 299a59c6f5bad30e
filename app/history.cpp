// The history file is a text file of records, a key at the start of each line
// so that no message line can be taken for anything else:
//   Message / Date <date> / Zone <tzutc> / From <name> / Bbs <bbs> /
//   Id <msgid> / Local / Pending / Line <text> ... / End
#include "app/history.h"

#include <string_view>

#include "app/messages.h"
#include "kit/bbs/lock_wait.h"
#include "kit/io/helpers.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/files/text_file.h"

namespace app {

namespace {

constexpr std::size_t kSeenLength = 2000;
constexpr const char* kHistoryLockName = "VEXOHIST.LCK";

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
  StepBeside(name);
  if (platform::CreateBeside(name, target, handle, temporary) != platform::kOk) return false;
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  bool written = platform::Write(handle, bytes.data(), bytes.size()) == platform::kOk &&
                 platform::Sync(handle) == platform::kOk;
  written = platform::Close(handle) == platform::kOk && written;
  if (written && StepOpen()) {
    StepReplace(temporary, target);
    return true;
  }
  if (!written || platform::Rename(temporary, target) != platform::kOk) {
    platform::Erase(temporary);
    return false;
  }
  return true;
}

}  // namespace

std::vector<HistoryEntry> ReadHistory() {
  std::vector<HistoryEntry> history;
  platform::TextFile file;
  if (platform::OpenText(file, kHistoryName, platform::OpenMode::Read) != platform::kOk) return history;
  std::string line, value;
  HistoryEntry* entry = nullptr;
  while (platform::ReadLine(file, line)) {
    if (line == "Message") {
      entry = &history.emplace_back();
    } else if (!entry) {
      continue;
    } else if (Field(line, "Line", value)) {
      entry->Lines.push_back(value);
    } else if (Field(line, "Date", value)) {
      entry->Date = value;
    } else if (Field(line, "Zone", value)) {
      entry->Zone = value;
    } else if (Field(line, "From", value)) {
      entry->From = value;
    } else if (Field(line, "Bbs", value)) {
      entry->Bbs = value;
    } else if (Field(line, "Id", value)) {
      entry->MessageId = value;
    } else if (line == "Local") {
      entry->Local = true;
    } else if (line == "Pending") {
      entry->Pending = true;
    } else if (line == "End") {
      entry = nullptr;
    }
  }
  platform::CloseText(file);
  return history;
}

bool WriteHistory(std::vector<HistoryEntry>& history) {
  if (history.size() > kHistoryLength)
    history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kHistoryLength));
  std::vector<std::string> lines;
  for (const HistoryEntry& e : history) {
    lines.push_back("Message");
    lines.push_back("Date " + e.Date);
    lines.push_back("Zone " + e.Zone);
    lines.push_back("From " + e.From);
    lines.push_back("Bbs " + e.Bbs);
    lines.push_back("Id " + e.MessageId);
    if (e.Local) lines.push_back("Local");
    if (e.Pending) lines.push_back("Pending");
    for (const std::string& l : e.Lines) lines.push_back("Line " + l);
    lines.push_back("End");
  }
  return ReplaceFile(kHistoryName, lines);
}

std::vector<std::string> ReadSeen() {
  std::vector<std::string> seen;
  platform::TextFile file;
  if (platform::OpenText(file, kSeenName, platform::OpenMode::Read) != platform::kOk) return seen;
  std::string line;
  while (platform::ReadLine(file, line))
    if (!line.empty()) seen.push_back(line);
  platform::CloseText(file);
  return seen;
}

bool WriteSeen(std::vector<std::string>& seen) {
  if (seen.size() > kSeenLength) seen.erase(seen.begin(), seen.end() - static_cast<std::ptrdiff_t>(kSeenLength));
  return ReplaceFile(kSeenName, seen);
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
