// Message entry and the three message display files. The caller types up to
// MaxLines lines into the work file VEXO_<node>.DAT, which stays open from the
// editor to the save, so no other file put under its name is what gets saved.
// On Yes the message is logged and written as the ANSI, plain and AVATAR
// display files, which the BBS can show too.
//
// A save holds the lock file VEXOMSG.LCK beside the first message file, which
// every node saving there takes, from start to end. It writes each display
// file beside the file it replaces under a name of its own, and only when all
// three are complete and on the disk renames them over the old ones. The
// renames are three steps, so before the first the lock file records them;
// a save or a start that finds a record left by a door killed in the middle
// makes the renames it lists, and erases the new files a killed save left
// unrecorded. So a full disk or a killed door leaves, from the next run on,
// one message in all three files, a BBS showing a file never reads half of
// one, and of nodes saving at once the last has its message in all three.
// A message file that is a symbolic link has the file it names replaced; one
// whose directory takes no new name but that may itself be written is written
// in place, under the same lock.
#include "app/messages.h"

#include <string>
#include <utility>
#include <vector>

#include "app/color_codes.h"
#include "app/config.h"
#include "app/door_state.h"
#include "app/prompts.h"
#include "app/relay.h"
#include "app/termination.h"
#include "app/text_utils.h"
#include "kit/bbs/door_context.h"
#include "kit/io/call_clock.h"
#include "kit/io/helpers.h"
#include "kit/io/input.h"
#include "kit/io/output.h"
#include "platform/clock.h"
#include "platform/control_bytes.h"
#include "platform/files/files.h"
#include "platform/files/text_file.h"
#include "platform/runtime.h"

namespace app {

using kit::Join;
using kit::Kit;
using kit::Str;

namespace {

constexpr std::uint8_t kMaxMessageLine = 70;

platform::TextFile WorkFile;

// A work file that a killed run left, or a link put in its place, goes; the
// new one is made afresh, never through a link. Anything else under the name
// is not the door's, and the door stops with it named.
void CreateWorkFileOrHalt() {
  Str name = WorkFileName();
  platform::EntryKind kind = platform::KindOf(name);
  if (kind == platform::EntryKind::File || kind == platform::EntryKind::BrokenLink ||
      kind == platform::EntryKind::LinkLoop)
    platform::Erase(name);
  if (platform::OpenText(WorkFile, name, platform::OpenMode::CreateExclusive) != platform::kOk)
    platform::Halt(platform::kDiskError);
}

void CloseWorkFile() {
  if (WorkFile.open) platform::CloseText(WorkFile);
}

// A text cut short may end inside one of its own codes: an ESC sequence
// without its final letter, or an AVATAR colour code without its attribute.
// That piece goes too, so no code swallows what follows it in the file.
std::string_view WithoutCutCode(std::string_view text) {
  std::size_t escape = text.rfind(platform::kEsc);
  if (escape != std::string_view::npos) {
    std::size_t i = escape + 1;
    if (i < text.size() && text[i] == '[') ++i;
    while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x3F) ++i;
    if (i >= text.size()) return text.substr(0, escape);
  }
  constexpr char kAvatarCommand = 22, kAvatarColor = 1;
  if (!text.empty() && text.back() == kAvatarCommand) return text.substr(0, text.size() - 1);
  if (text.size() >= 2 && text[text.size() - 2] == kAvatarCommand && text.back() == kAvatarColor)
    return text.substr(0, text.size() - 2);
  return text;
}

// The footer line holds 255 characters at most. A long footer text gives way
// to its colour codes, not they to it: the line always ends in light grey, and
// an AVATAR code never takes the line end for its attribute.
Str FooterLine(std::uint8_t kind) {
  std::string_view text = Config.FooterText.View();
  int blanks = 40 - static_cast<int>(text.size() / 2);
  Str line = RepeatChar(' ', static_cast<std::uint8_t>(blanks > 0 ? blanks : 0));
  Str open = ColorCode(Config.FooterColor, 0, kind);
  Str close = ColorCode(7, 0, kind);

  std::size_t room = Str::Capacity() - line.size() - open.size() - close.size();
  if (text.size() > room) text = WithoutCutCode(text.substr(0, room));

  line += Join({open, text, close});
  return line;
}

// The lines of one display file, in order, from the work file's lines.
void WriteDisplayLines(platform::TextFile& out, platform::TextFile& work, std::uint8_t kind) {
  auto C = [kind](std::uint8_t f, std::uint8_t b) { return ColorCode(f, b, kind); };
  Str frame = RepeatChar(kind == kPlain ? Prompts.PlainFrameChar : Prompts.GraphicsFrameChar, 73);

  platform::WriteLine(out, ClearCode(kind));
  platform::WriteLine(out, Join({"  ", C(Config.FrameForeground, Config.FrameBackground), frame, C(7, 0)}));
  platform::WriteLine(out, Join({"  ", C(Config.TitleForeground, Config.TitleBackground),
                                 "  Ombrel Door, ", kCopyrightLine, "   ", C(7, 0)}));
  platform::WriteLine(out, Join({"  ", C(Config.FrameForeground, Config.FrameBackground), frame, C(7, 0)}));
  platform::WriteLine(out, "");
  Str author = Door.MessageAuthor.empty() ? kit::ProperName(Kit.UserName) : Door.MessageAuthor;
  platform::WriteLine(out, Join({"   ", C(Config.NameColor, 0), author,
                                 C(Config.TextColor, 0), " ", Prompts.SaysText}));
  platform::WriteLine(out, "");

  std::string line;
  while (platform::ReadLine(work, line)) platform::WriteLine(out, Join({"   ", line}));

  platform::WriteLine(out, "");
  platform::WriteLine(out, Join({"  ", C(Config.FrameForeground, Config.FrameBackground), frame}));
  if (!Door.NoCtrlA) platform::WriteLine(out, FooterLine(kind));
}

// With /E a caller may type ESC, and a stored line reaches every later caller
// and the BBS's own screens. Colour sequences are part of BBS messages and
// stay; any other escape (a cursor move, which would print the message over
// itself for every reader, window titles, device strings, private modes, key
// reassignment) loses its ESC, which leaves the rest as harmless text.
Str BlankForeignEscapes(std::string_view text) {
  constexpr std::string_view kDriverFinals = "m";
  Str out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != platform::kEsc) continue;
    std::size_t end = i + 1;
    bool control = end < out.size() && out[end] == '[';
    if (control) ++end;
    while (control && end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';'))
      ++end;
    if (control && end < out.size() && kDriverFinals.find(out[end]) != std::string_view::npos) {
      i = end;
      continue;
    }
    out[i] = ' ';
  }
  return out;
}

}  // namespace

Str WorkFileName() { return Join({"VEXO_", Kit.Node, ".DAT"}); }

Str StoredLine(std::string_view text) { return BlankForeignEscapes(BlankControls(text)); }

Str BlankControls(std::string_view text) {
  Str out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint8_t c = out.Byte(i);
    if ((c >= 1 && c <= 12) || (c >= 14 && c <= 26)) out[i] = ' ';
  }
  return out;
}

void EnterMessage() {
  kit::ClearScreen();

  Str rule = RepeatChar(Kit.GraphicsMode == 1 ? '\xC4' : '-', 79);

  kit::SendLine(Config.FrameBackground, Config.FrameForeground, 0, rule);
  kit::SendLine(0, 15, 0, CenterText(Prompts.EntryHelpText, 79));
  kit::SendLine(Config.FrameBackground, Config.FrameForeground, 0, rule);

  CloseWorkFile();
  CreateWorkFileOrHalt();

  Kit.WrapCarry.Clear();

  for (int i = 1; i <= Config.MaxLines; ++i) {
    kit::SendText(0, 15, 0, Join({NumberText(i), ") "}));
    Str line;
    // A word wrapped from the last line would have no line to go to.
    kit::InputLine(line, kMaxMessageLine, 8, 15, i == Config.MaxLines ? kit::LineWrap::Refuse : kit::LineWrap::Wrap);
    line = BlankForeignEscapes(BlankControls(line));
    if (line.empty()) break;
    platform::WriteLine(WorkFile, line);
  }

  platform::FlushText(WorkFile, false);
}

void SaveMessage() {
  kit::NewLine();

  Str question = Join({Prompts.SaveText, " (", std::string(1, static_cast<char>(LowCase437(Prompts.YesKey))),
                       "/", std::string(1, static_cast<char>(LowCase437(Prompts.NoKey))), ")? "});
  kit::SendText(0, 14, 0, question);

  std::uint8_t key;
  do {
    key = UpCase437(kit::GetKey());
  } while (key != static_cast<std::uint8_t>(Prompts.YesKey) &&
           key != static_cast<std::uint8_t>(Prompts.NoKey));

  for (std::size_t i = 0; i < Prompts.SaveText.size() + 8; ++i) kit::RubOut(' ');

  if (key == static_cast<std::uint8_t>(Prompts.YesKey)) {
    kit::SendText(0, 14, 0, Join({Prompts.SavingText, " "}));
    platform::ShowOutput();

    if (Door.LogOpen) {
      std::vector<std::string> entry{
          std::string(Join({LogPrefix(), kit::ProperName(Kit.UserName), " entered a new message:"}).View())};
      platform::RewindText(WorkFile);
      std::string line;
      while (platform::ReadLine(WorkFile, line)) entry.push_back(">>>> " + line);
      AppendToLog(entry);
    }

    WriteDisplayFiles();
    RelaySavedMessage();

    kit::SendText(0, 14, 0, Prompts.SavedText);
  } else {
    kit::SendLine(0, Config.NameColor, 0, Prompts.AbortedText);
  }
  CloseWorkFile();

  platform::Delay(500);
}

namespace {

constexpr std::string_view kSaveLockName = "VEXOMSG.LCK";
// Another node's save holds the lock for a few milliseconds; a lock held for
// seconds is held by something that is not saving, which the caller must not
// wait on.
constexpr unsigned kSaveLockWaitMs = 5000;
constexpr unsigned kLockRetryMs = 50;
constexpr std::string_view kRecordEnd = "end";

struct MessageFile {
  std::string_view name;
  std::uint8_t kind;
};

std::vector<MessageFile> ConfiguredMessageFiles() {
  std::vector<MessageFile> files;
  const MessageFile named[] = {
      {Config.AnsiMessageFile, kAnsi}, {Config.PlainMessageFile, kPlain}, {Config.AvatarMessageFile, kAvatar}};
  for (const MessageFile& f : named)
    if (UpperCase437(f.name) != "NONE") files.push_back(f);
  return files;
}

std::string DirectoryOf(std::string_view native) {
  std::size_t slash = native.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? std::string("/") : std::string(native.substr(0, slash));
}

// The save lock, held from Take to the end of the save; the system lets go
// of it however the door ends.
struct SaveLock {
  platform::FileHandle handle = -1;
  std::string dir;  // the lock file's directory: names in its record are from there
  ~SaveLock() {
    if (handle >= 0) platform::Close(handle);
  }

  // Opens the lock file beside the first message file and waits for it a
  // bounded time, in a call with the call clock and carrier watched all the
  // while. False when it cannot be opened or stays held; the last file
  // failure says why.
  bool Take(std::string_view firstFile, bool inCall) {
    std::size_t cut = firstFile.find_last_of("\\/:");
    Str name = Join({cut == std::string_view::npos ? std::string_view() : firstFile.substr(0, cut + 1), kSaveLockName});
    if (platform::Open(name, platform::OpenMode::LockFile, handle) != platform::kOk) return false;
    dir = DirectoryOf(platform::DiskName(name));
    for (unsigned waited = 0;; waited += kLockRetryMs) {
      if (platform::TryLock(handle) == platform::kOk) return true;
      if (waited >= kSaveLockWaitMs) return false;
      if (inCall) kit::ClockTick();
      platform::Delay(kLockRetryMs);
    }
  }

  // A name in the record: from the lock's directory where the file is in it,
  // so that a host that mounts the directory elsewhere finds it too.
  std::string Recorded(const std::string& native) const {
    if (native.size() > dir.size() + 1 && native.compare(0, dir.size(), dir) == 0 && native[dir.size()] == '/')
      return native.substr(dir.size() + 1);
    return native;
  }
  std::string Named(const std::string& recorded) const {
    return recorded.front() == '/' ? recorded : dir + "/" + recorded;
  }

  std::string ReadRecord() const {
    std::string record;
    if (platform::Seek(handle, 0) != platform::kOk) return record;
    char buffer[4096];
    std::size_t got = 0;
    while (record.size() < 64 * 1024 && platform::Read(handle, buffer, sizeof buffer, got) == platform::kOk && got > 0)
      record.append(buffer, got);
    return record;
  }

  void WriteRecord(std::string_view record) const {
    int error = platform::Seek(handle, 0);
    if (error == platform::kOk) error = platform::Write(handle, record.data(), record.size());
    if (error == platform::kOk) error = platform::Truncate(handle);
    if (error == platform::kOk && !record.empty()) error = platform::Sync(handle);
    if (error != platform::kOk) platform::RunError(static_cast<std::uint16_t>(error));
  }
};

// One message file of a save: the file it replaces and, until it has taken
// that file's place, the new one beside it (none when it is written in place).
struct Replacement {
  std::uint8_t kind = kPlain;
  std::string target;
  std::string temporary;
  bool inPlace = false;
};

// What a save leaves when it ends early: no new file beside an old one,
// unless the renames are recorded already; then the next save or start
// makes them.
struct SaveInProgress {
  std::vector<Replacement> files;
  bool recorded = false;
  ~SaveInProgress() {
    if (recorded) return;
    for (const Replacement& r : files)
      if (!r.temporary.empty()) platform::Erase(r.temporary);
  }
};

// Under the lock: the renames that a save killed after recording them did
// not make are made, and what else killed saves left beside the message
// files is erased. A record not ended by its last line was cut short by the
// kill, before any rename. False when a rename fails.
bool FinishInterruptedSave(const SaveLock& lock, const std::vector<MessageFile>& files) {
  std::string record = lock.ReadRecord();
  std::vector<std::pair<std::string, std::string>> renames;
  bool complete = false;
  std::size_t at = 0;
  while (at < record.size()) {
    std::size_t end = record.find('\n', at);
    if (end == std::string::npos) break;
    std::string line = record.substr(at, end - at);
    at = end + 1;
    if (line == kRecordEnd) {
      complete = true;
      break;
    }
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) break;
    renames.emplace_back(lock.Named(line.substr(0, tab)), lock.Named(line.substr(tab + 1)));
  }
  if (complete) {
    for (const auto& [temporary, target] : renames)
      if (platform::KindOf(temporary) == platform::EntryKind::File &&
          platform::Rename(temporary, target) != platform::kOk)
        return false;
  }
  if (!record.empty()) lock.WriteRecord("");
  for (const MessageFile& f : files) platform::EraseBeside(f.name);
  return true;
}

void WriteDisplayFile(platform::TextFile& out, std::uint8_t kind) {
  platform::RewindText(WorkFile);
  WriteDisplayLines(out, WorkFile, kind);
  platform::FlushText(out, true);
  platform::CloseText(out);
}

bool WritableInPlace(const std::string& target) {
  platform::FileHandle handle = -1;
  if (platform::Open(target, platform::OpenMode::Append, handle) != platform::kOk) return false;
  platform::Close(handle);
  return true;
}

// The work file's message into the three files; in a call the wait for the
// lock watches the call.
void SaveWorkFile(bool inCall);

}  // namespace

void RecoverInterruptedSave() {
  std::vector<MessageFile> files = ConfiguredMessageFiles();
  if (files.empty()) return;
  // The caller is not kept from the door by a save that cannot be finished
  // now: the next save tries again, and says so if it fails.
  SaveLock lock;
  if (lock.Take(files.front().name, true)) FinishInterruptedSave(lock, files);
}

std::vector<std::string> WorkFileLines() {
  std::vector<std::string> lines;
  platform::RewindText(WorkFile);
  std::string line;
  while (platform::ReadLine(WorkFile, line)) lines.push_back(line);
  return lines;
}

void SaveLines(const std::vector<std::string>& lines) {
  CloseWorkFile();
  CreateWorkFileOrHalt();
  for (const std::string& line : lines) platform::WriteLine(WorkFile, line);
  SaveWorkFile(false);
  CloseWorkFile();
  platform::Erase(WorkFileName());
}

void EraseDisplayFiles() {
  std::vector<MessageFile> files = ConfiguredMessageFiles();
  if (files.empty()) return;
  SaveLock lock;
  if (!lock.Take(files.front().name, false) || !FinishInterruptedSave(lock, files)) platform::Halt(platform::kDiskError);
  for (const MessageFile& f : files) platform::Erase(f.name);
}

void WriteDisplayFiles() { SaveWorkFile(true); }

namespace {

void SaveWorkFile(bool inCall) {
  std::vector<MessageFile> files = ConfiguredMessageFiles();
  if (files.empty()) return;
  SaveLock lock;
  if (!lock.Take(files.front().name, inCall) || !FinishInterruptedSave(lock, files)) platform::Halt(platform::kDiskError);

  SaveInProgress save;
  for (const MessageFile& f : files) {
    Replacement& r = save.files.emplace_back();
    r.kind = f.kind;
    platform::FileHandle handle = -1;
    int error = platform::CreateBeside(f.name, r.target, handle, r.temporary);
    if (error == platform::kAccessDenied && !r.target.empty() && WritableInPlace(r.target)) {
      r.inPlace = true;
      continue;
    }
    if (error != platform::kOk) platform::Halt(platform::kDiskError);
    platform::TextFile out;
    platform::AttachText(out, handle, r.temporary);
    WriteDisplayFile(out, f.kind);
  }

  std::string record;
  for (const Replacement& r : save.files)
    if (!r.temporary.empty()) record += lock.Recorded(r.temporary) + "\t" + lock.Recorded(r.target) + "\n";
  if (!record.empty()) {
    lock.WriteRecord(record + std::string(kRecordEnd) + "\n");
    save.recorded = true;
  }
  for (Replacement& r : save.files) {
    if (r.temporary.empty()) continue;
    if (platform::Rename(r.temporary, r.target) != platform::kOk) platform::Halt(platform::kDiskError);
    r.temporary.clear();
  }
  if (!record.empty()) lock.WriteRecord("");

  for (const Replacement& r : save.files) {
    if (!r.inPlace) continue;
    platform::TextFile out;
    if (platform::OpenText(out, r.target, platform::OpenMode::Rewrite) != platform::kOk) platform::Halt(platform::kDiskError);
    WriteDisplayFile(out, r.kind);
  }
}

}  // namespace

}  // namespace app
