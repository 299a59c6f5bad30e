// Message entry and the three message display files. The caller types up to
// MaxLines lines into the work file VEXO_<node>.DAT, which stays open from the
// editor to the save, so no other file put under its name is what gets saved.
// On Yes the message is logged and written as the ANSI, plain and AVATAR
// display files, which the BBS can show too.
//
// A save holds the lock file VEXOMSG.LCK beside the first message file, which
// every node saving there takes, from start to end. A caller's save writes
// each display file beside the file it replaces under a name of its own
// (which names its maker, so nodes may do this before the lock and side by
// side), and only when all three are complete and on the disk, and the lock
// is held, renames them over the old ones. The
// renames are three steps, so before the first the lock file records them;
// a save or a start that finds a record left by a door killed in the middle
// makes the renames it lists, and erases the new files a killed save left
// unrecorded. On a network the record covers the message's whole step (a
// FileStep): the history, the seen list, the uplink's packet and the
// packets a toss takes in are written and put in place with the files. So a full disk or a killed door leaves, from the next run on,
// one message in all three files, a BBS showing a file never reads half of
// one, and of nodes saving at once the last has its message in all three.
// A message file that is a symbolic link has the file it names replaced; one
// whose directory takes no new name but that may itself be written is written
// in place, under the same lock.
#include "app/messages.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/color_codes.h"
#include "app/config.h"
#include "app/busy_flag.h"
#include "app/door_state.h"
#include "app/history.h"
#include "app/net_config.h"
#include "app/prompts.h"
#include "app/relay_export.h"
#include "app/termination.h"
#include "app/text_utils.h"
#include "kit/bbs/door_context.h"
#include "kit/bbs/lock_wait.h"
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

platform::TextFile WorkFile;

// A caller's display files, written and on the disk before the save lock is
// taken: nothing in them depends on what another node saves, and their
// fsyncs are the dearest part of a save, so the nodes waiting for the lock
// make theirs side by side. Named after their maker, so that another node's
// clearing up leaves them alone while this run lives; what the save does not
// take goes when it ends.
struct ReadyFile {
  std::string name, temporary, target;
};
struct ReadyFiles {
  std::vector<ReadyFile> files;
  ReadyFiles* outer = nullptr;
  ReadyFiles();
  ~ReadyFiles();
};
ReadyFiles* Ready = nullptr;

ReadyFiles::ReadyFiles() : outer(Ready) { Ready = this; }
ReadyFiles::~ReadyFiles() {
  if (Ready == this) Ready = outer;
  for (const ReadyFile& f : files)
    if (!f.temporary.empty()) platform::Erase(f.temporary);
}

void WriteReadyFiles(ReadyFiles& ready);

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
  // The author and the lines may hold colour codes (typed with /E, or from
  // another BBS), stored as ANSI: each file gets them in its own form.
  Str author = Door.MessageAuthor.empty() ? kit::ProperName(Kit.UserName) : Door.MessageAuthor;
  TextColour authorColour = StartColour(Config.NameColor, 0);
  platform::WriteLine(out, Join({"   ", C(Config.NameColor, 0), InKind(author, kind, authorColour),
                                 C(Config.TextColor, 0), " ", Prompts.SaysText}));
  platform::WriteLine(out, "");

  TextColour colour = StartColour(Config.TextColor, 0);
  std::string line;
  while (platform::ReadLine(work, line)) platform::WriteLine(out, Join({"   ", InKind(line, kind, colour)}));

  platform::WriteLine(out, "");
  platform::WriteLine(out, Join({"  ", C(Config.FrameForeground, Config.FrameBackground), frame}));
  if (!Door.NoCtrlA) platform::WriteLine(out, FooterLine(kind));
}

// With /E a caller may type ESC, and a stored line reaches every later caller
// and the BBS's own screens. Colour sequences are part of BBS messages and
// stay; a cursor-forward, with which ANSI art leaves its gaps, becomes the
// blanks it moves over, so the picture keeps its shape in every file; any
// other escape (a cursor move, which would print the message over itself for
// every reader, window titles, device strings, private modes, key
// reassignment) loses its ESC, which leaves the rest as harmless text.
Str BlankForeignEscapes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != platform::kEsc) {
      out += text[i];
      continue;
    }
    std::size_t end = i + 1;
    bool control = end < text.size() && text[end] == '[';
    if (control) ++end;
    std::size_t digits = end;
    while (control && end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';'))
      ++end;
    char final = control && end < text.size() ? text[end] : '\0';
    bool count = text.substr(digits, end - digits).find(';') == std::string_view::npos;
    if (final == 'm') {
      out += text.substr(i, end + 1 - i);
    } else if (final == 'C' && count) {
      std::size_t blanks = 0;
      for (char d : text.substr(digits, end - digits)) blanks = std::min<std::size_t>(blanks * 10 + (d - '0'), Str::Capacity());
      out.append(std::max<std::size_t>(blanks, 1), ' ');
    } else {
      out += ' ';
      continue;
    }
    i = end;
  }
  if (out.size() > Str::Capacity()) return WithoutCutCode(std::string_view(out).substr(0, Str::Capacity()));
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

    ReadyFiles ready;
    WriteReadyFiles(ready);
    // The history first: a message is in the files only with its entry.
    int historyLock = -1;
    if (Net.On && (historyLock = LockHistory(true)) < 0) platform::Halt(platform::kDiskError);
    {
      FileStep step(true);
      WriteDisplayFiles();
      RelaySavedMessage();
      step.Commit();
    }
    if (historyLock >= 0) platform::Close(historyLock);

    // Logged once it is saved: a save that fails says so instead.
    if (Door.LogOpen) {
      std::vector<std::string> entry{
          std::string(Join({LogPrefix(), kit::ProperName(Kit.UserName), " entered a new message:"}).View())};
      platform::RewindText(WorkFile);
      std::string line;
      while (platform::ReadLine(WorkFile, line)) entry.push_back(">>>> " + CaretForm(line));
      AppendToLog(entry);
    }

    kit::SendText(0, 14, 0, Prompts.SavedText);
  } else {
    kit::SendLine(0, Config.NameColor, 0, Prompts.AbortedText);
  }
  CloseWorkFile();

  platform::Delay(500);
}

namespace {

constexpr std::string_view kSaveLockName = "VEXOMSG.LCK";
constexpr std::string_view kRecordEnd = "end";
// A save under way that has recorded no renames yet: what it left beside the
// message files is to be erased.
constexpr std::string_view kRecordBegun = "begun\n";
// The record's other lines: a file whose side is to be cleared, a file to
// erase once the renames are made, and the busy flag a packet was put in
// place under, with the flag's text.
constexpr std::string_view kRecordBeside = "beside", kRecordErase = "erase", kRecordFlag = "flag";
// A file of the step's own that goes however the step ended.
constexpr std::string_view kRecordScrap = "scrap";

// A flag's text on one line, as the record keeps it.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return text;
}

std::string RecordedFlag(const std::string& flag) { return OneLine(BusyFlagText(flag)); }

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
  Str name;
  std::string dir;  // the lock file's directory: names in its record are from there
  ~SaveLock() {
    if (handle >= 0) platform::Close(handle);
  }

  // Open: the lock file beside the first message file. Take: waits for it in
  // turn with the other nodes, in a call with the call clock and carrier
  // watched all the while. False when it cannot be opened or its holder lets
  // nobody in for the bound; the last file failure says why.
  bool Open(std::string_view firstFile) {
    std::size_t cut = firstFile.find_last_of("\\/:");
    name = Join({cut == std::string_view::npos ? std::string_view() : firstFile.substr(0, cut + 1), kSaveLockName});
    if (platform::Open(name, platform::OpenMode::LockFile, handle) != platform::kOk) return false;
    dir = DirectoryOf(platform::DiskName(name));
    return true;
  }
  bool Take(bool inCall) { return kit::TakeFileLock(name.View(), handle, inCall) == kit::LockWaitEnd::Taken; }

  // A name in the record: from the lock's directory where the file is in it,
  // so that a host that mounts the directory elsewhere finds it too.
  std::string Recorded(const std::string& name) const {
    std::string native = name;
    // A name from the door's directory stays one of it whoever reads it:
    // nodes of other directories may share the text folder.
    if (!native.empty() && native.front() != '/' && !(dir == "." && native.find('/') == std::string::npos)) {
      std::string here;
      if (platform::GetCurrentDir(here) == platform::kOk) native = platform::DiskName(here) + "/" + native;
    }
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

  // Only a record of renames must reach the disk before they are made; the
  // mark of a save begun only tells the next run to look beside the files.
  void WriteRecord(std::string_view record, bool sync = true) const {
    int error = platform::Seek(handle, 0);
    if (error == platform::kOk) error = platform::Write(handle, record.data(), record.size());
    if (error == platform::kOk) error = platform::Truncate(handle);
    if (error == platform::kOk && sync && !record.empty()) error = platform::Sync(handle);
    if (error != platform::kOk) platform::RunError(static_cast<std::uint16_t>(error));
  }
};

// Under the lock: the renames and erasures that a step killed after
// recording them did not make are made, and what else killed steps left
// beside the files they replace is erased. A record not ended by its last
// line was cut short by the kill, before any rename. A step that put a packet
// in the outbound made that rename first, under the uplink's busy flag: if
// the packet is still beside the old one and the flag is no longer the one
// the step held, the mailer may have sent the old packet since, and the
// step is dropped whole, as if it had never begun. The record is left as
// `next`. False when a rename fails.
bool FinishInterruptedSave(const SaveLock& lock, const std::vector<MessageFile>& files,
                           std::string_view next = {}) {
  std::string record = lock.ReadRecord();
  std::vector<std::pair<std::string, std::string>> renames;
  std::vector<std::string> erases, beside, scrap;
  std::string flag, flagText;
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
    if (line + "\n" == kRecordBegun) continue;
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) break;
    std::string first = line.substr(0, tab), rest = line.substr(tab + 1);
    if (first == kRecordBeside) {
      beside.push_back(lock.Named(rest));
    } else if (first == kRecordScrap) {
      scrap.push_back(lock.Named(rest));
    } else if (first == kRecordErase) {
      erases.push_back(lock.Named(rest));
    } else if (first == kRecordFlag) {
      std::size_t second = rest.find('\t');
      if (second == std::string::npos) break;
      flag = lock.Named(rest.substr(0, second));
      flagText = rest.substr(second + 1);
    } else {
      renames.emplace_back(lock.Named(first), lock.Named(rest));
    }
  }
  if (complete && !flag.empty() && !renames.empty() &&
      platform::KindOf(renames.front().first) == platform::EntryKind::File && RecordedFlag(flag) != flagText)
    complete = false;
  if (complete) {
    for (const auto& [temporary, target] : renames)
      if (platform::KindOf(temporary) == platform::EntryKind::File &&
          platform::Rename(temporary, target) != platform::kOk)
        return false;
    // The busy flag only while it is still the one the step held.
    for (const std::string& name : erases)
      if (platform::KindOf(name) == platform::EntryKind::File && (name != flag || RecordedFlag(flag) == flagText))
        platform::Erase(name);
  }
  if (!record.empty()) {
    for (const MessageFile& f : files) platform::EraseBeside(f.name);
    for (const std::string& name : beside) platform::EraseBeside(name);
    for (const std::string& name : scrap)
      if (platform::KindOf(name) == platform::EntryKind::File) platform::Erase(name);
    // The flag a killed step held, if no one has taken it since.
    if (!flag.empty() && RecordedFlag(flag) == flagText) platform::Erase(flag);
  }
  if (record != next) lock.WriteRecord(next, false);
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

void SaveWorkFile(bool inCall);

// What killed runs wrote beside the files before the lock, erased without
// it, except what a record (made before its maker died, so there now) lists
// for its renames; the record, as read after.
std::string EraseOrphans(const SaveLock& lock, const std::vector<MessageFile>& files) {
  std::vector<std::string> orphans, some;
  for (const MessageFile& f : files) {
    platform::OrphansBeside(f.name, some);
    orphans.insert(orphans.end(), some.begin(), some.end());
  }
  std::string record = lock.ReadRecord();
  for (const std::string& name : orphans)
    if (record.find(name.substr(name.rfind('/') + 1)) == std::string::npos) platform::Erase(name);
  return record;
}

// A file whose directory takes no new name is left to the save, which
// writes it in place under the lock.
void WriteReadyFiles(ReadyFiles& ready) {
  for (const MessageFile& f : ConfiguredMessageFiles()) {
    ReadyFile file{std::string(f.name), {}, {}};
    platform::FileHandle handle = -1;
    int error = platform::CreateOwnBeside(f.name, file.target, handle, file.temporary);
    if (error == platform::kAccessDenied && !file.target.empty() && WritableInPlace(file.target)) continue;
    if (error != platform::kOk) platform::Halt(platform::kDiskError);
    ready.files.push_back(file);
    platform::TextFile out;
    platform::AttachText(out, handle, file.temporary);
    WriteDisplayFile(out, f.kind);
  }
}

}  // namespace

struct FileStep::Work {
  SaveLock lock;
  bool locked = false, committed = false;
  std::vector<std::pair<std::string, std::string>> renames;
  std::vector<std::string> erases, beside, scrap;
  std::string flag, flagText;
  Work* outer = nullptr;

  // The mark of the step begun, with what a kill would leave beside the
  // files and which files are scrap: the next run clears them away. It need
  // not reach the disk, only outlive the process.
  void Mark() const {
    if (!locked) return;
    std::string record(kRecordBegun);
    for (const std::string& name : beside) record += std::string(kRecordBeside) + "\t" + lock.Recorded(name) + "\n";
    for (const std::string& name : scrap) record += std::string(kRecordScrap) + "\t" + lock.Recorded(name) + "\n";
    if (!flag.empty()) record += std::string(kRecordFlag) + "\t" + lock.Recorded(flag) + "\t" + flagText + "\n";
    lock.WriteRecord(record, false);
  }
};

namespace {

// The step open now, if any.
FileStep::Work* Step = nullptr;

}  // namespace

void RecoverInterruptedSave() {
  std::vector<MessageFile> files = ConfiguredMessageFiles();
  if (files.empty()) return;
  // Only a record left by a killed step needs the lock: a look without it
  // costs the other nodes nothing. Under the lock the record is read again.
  // A lock held by another run needs no wait: whoever takes the lock finishes
  // such a record first. So the start waits for no one, and the caller is
  // not kept from the door by a step that cannot be finished now.
  SaveLock lock;
  if (!lock.Open(files.front().name)) return;
  if (EraseOrphans(lock, files).empty()) return;
  if (platform::TryLock(lock.handle) == platform::kOk) FinishInterruptedSave(lock, files);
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
  if (Step) {
    Step->scrap.push_back(platform::DiskName(WorkFileName()));
    Step->Mark();
  }
  CreateWorkFileOrHalt();
  for (const std::string& line : lines) platform::WriteLine(WorkFile, line);
  SaveWorkFile(false);
  CloseWorkFile();
  platform::Erase(WorkFileName());
}

void EraseDisplayFiles() {
  std::vector<MessageFile> files = ConfiguredMessageFiles();
  if (files.empty()) return;
  std::optional<FileStep> own;
  if (!Step) own.emplace(false);
  for (const MessageFile& f : files) StepErase(std::string(f.name));
  if (own) own->Commit();
}

void WriteDisplayFiles() { SaveWorkFile(true); }

FileStep::FileStep(bool inCall) : work(std::make_unique<Work>()) {
  std::vector<MessageFile> files = ConfiguredMessageFiles();
  if (!files.empty()) {
    // A call cleared these at its start; a toss or a removal clears them
    // here, before the lock, as they need none.
    bool opened = work->lock.Open(files.front().name);
    if (opened && !inCall) EraseOrphans(work->lock, files);
    if (!opened || !work->lock.Take(inCall) || !FinishInterruptedSave(work->lock, files, kRecordBegun))
      platform::Halt(platform::kDiskError);
    work->locked = true;
  }
  work->outer = Step;
  Step = work.get();
}

// Ended before its commit: nothing it wrote beside the files stays, and a
// busy flag it holds is let go of. The mark of it in the record makes the
// next run look once more.
FileStep::~FileStep() {
  if (Step == work.get()) Step = work->outer;
  if (work->committed) return;
  for (const auto& [temporary, target] : work->renames) platform::Erase(temporary);
  if (!work->flag.empty() && RecordedFlag(work->flag) == work->flagText) platform::Erase(work->flag);
}

void FileStep::Commit() {
  Work& w = *work;
  // Only a record of renames must reach the disk before they are made.
  if (w.locked && (!w.renames.empty() || !w.erases.empty())) {
    std::string record(kRecordBegun);
    for (const std::string& name : w.beside) record += std::string(kRecordBeside) + "\t" + w.lock.Recorded(name) + "\n";
    for (const auto& [temporary, target] : w.renames)
      record += w.lock.Recorded(temporary) + "\t" + w.lock.Recorded(target) + "\n";
    for (const std::string& name : w.erases) record += std::string(kRecordErase) + "\t" + w.lock.Recorded(name) + "\n";
    for (const std::string& name : w.scrap) record += std::string(kRecordScrap) + "\t" + w.lock.Recorded(name) + "\n";
    if (!w.flag.empty()) record += std::string(kRecordFlag) + "\t" + w.lock.Recorded(w.flag) + "\t" + w.flagText + "\n";
    w.lock.WriteRecord(record + std::string(kRecordEnd) + "\n");
  }
  w.committed = true;
  for (const auto& [temporary, target] : w.renames)
    if (platform::Rename(temporary, target) != platform::kOk) platform::Halt(platform::kDiskError);
  for (const std::string& name : w.erases) {
    int error = platform::Erase(name);
    if (error != platform::kOk && error != platform::kFileNotFound) platform::Halt(platform::kDiskError);
  }
  for (const std::string& name : w.scrap) platform::Erase(name);
  if (w.locked) w.lock.WriteRecord("", false);
  if (Step == work.get()) Step = w.outer;
}

bool StepOpen() { return Step != nullptr; }

void StepBeside(const std::string& name) {
  if (!Step) return;
  Step->beside.push_back(platform::DiskName(name));
  Step->Mark();
}

// A packet goes first, so that a step found with its packet not yet in
// place has made nothing.
void StepReplace(const std::string& temporary, const std::string& target, bool first) {
  for (auto it = Step->renames.begin(); it != Step->renames.end(); ++it) {
    if (it->second != target) continue;
    platform::Erase(it->first);
    Step->renames.erase(it);
    break;
  }
  if (first)
    Step->renames.emplace(Step->renames.begin(), temporary, target);
  else
    Step->renames.emplace_back(temporary, target);
}

void StepErase(const std::string& name) { Step->erases.push_back(name); }

void StepFlag(const std::string& busy, const std::string& text) {
  if (!Step) return;
  Step->flag = busy.empty() ? std::string() : platform::DiskName(busy);
  Step->flagText = OneLine(text);
  Step->Mark();
}

namespace {

// In a step of its own unless one is open: the save lock taken (in a call
// the wait watches the call), the three files written beside the old ones,
// then put in their place together.
void SaveWorkFile(bool inCall) {
  std::vector<MessageFile> files = ConfiguredMessageFiles();
  if (files.empty()) return;
  std::optional<FileStep> own;
  if (!Step) own.emplace(inCall);

  std::vector<std::pair<std::string, std::uint8_t>> inPlace;
  for (const MessageFile& f : files) {
    // Written before the lock, unless someone took it for a dead run's.
    if (Ready) {
      auto ready = std::find_if(Ready->files.begin(), Ready->files.end(),
                                [&](const ReadyFile& r) { return r.name == f.name && !r.temporary.empty(); });
      if (ready != Ready->files.end() && platform::KindOf(ready->temporary) == platform::EntryKind::File) {
        StepReplace(ready->temporary, ready->target);
        ready->temporary.clear();
        continue;
      }
    }
    std::string target, temporary;
    platform::FileHandle handle = -1;
    int error = platform::CreateBeside(f.name, target, handle, temporary);
    if (error == platform::kAccessDenied && !target.empty() && WritableInPlace(target)) {
      inPlace.emplace_back(target, f.kind);
      continue;
    }
    if (error != platform::kOk) platform::Halt(platform::kDiskError);
    StepReplace(temporary, target);
    platform::TextFile out;
    platform::AttachText(out, handle, temporary);
    WriteDisplayFile(out, f.kind);
  }

  // A file written in place is written once the others are in place, and
  // is not part of the step: a step killed in the middle may leave it cut.
  if (own) own->Commit();
  for (const auto& [target, kind] : inPlace) {
    platform::TextFile out;
    if (platform::OpenText(out, target, platform::OpenMode::Rewrite) != platform::kOk) platform::Halt(platform::kDiskError);
    WriteDisplayFile(out, kind);
  }
}

}  // namespace

}  // namespace app
