// Message entry and the three message display files. The caller types up to
// MaxLines lines into the work file VEXO_<node>.DAT; on Yes the message is
// logged and written as the ANSI, plain and AVATAR display files, which the
// BBS can show too. Each display file is written beside the file it replaces
// under a name of this save's own, and only when all three are complete and
// on the disk are they renamed over the old ones, together, under a lock that
// every node saving there takes: a full disk or a killed door never leaves
// half a message, a BBS showing a file never reads one, and of nodes saving
// at once the last to finish has its message in all three files. A message
// file that is a symbolic link has the file it names replaced; one whose
// directory takes no new name but that may itself be written is written in
// place, under the same lock.
#include "app/messages.h"

#include <string>
#include <vector>

#include "app/color_codes.h"
#include "app/config.h"
#include "app/door_state.h"
#include "app/prompts.h"
#include "app/termination.h"
#include "app/text_utils.h"
#include "kit/bbs/door_context.h"
#include "kit/io/helpers.h"
#include "kit/io/input.h"
#include "kit/io/output.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/runtime.h"
#include "platform/files/text_file.h"

namespace app {

using kit::Join;
using kit::Kit;
using kit::Str;

namespace {

constexpr std::uint8_t kMaxMessageLine = 70;

void OpenWorkFileOrHalt(platform::TextFile& file, platform::OpenMode mode) {
  if (platform::OpenText(file, WorkFileName(), mode) != platform::kOk) platform::Halt(6);
}

// A text cut short may end inside one of its own codes: an ESC sequence
// without its final letter, or an AVATAR colour code without its attribute.
// That piece goes too, so no code swallows what follows it in the file.
std::string_view WithoutCutCode(std::string_view text) {
  std::size_t escape = text.rfind('\x1b');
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
  platform::WriteLine(out, Join({"   ", C(Config.NameColor, 0), kit::ProperName(Kit.UserName),
                                 C(Config.TextColor, 0), " ", Prompts.SaysText}));
  platform::WriteLine(out, "");

  std::string line;
  while (platform::ReadLine(work, line)) platform::WriteLine(out, Join({"   ", line}));

  platform::WriteLine(out, "");
  platform::WriteLine(out, Join({"  ", C(Config.FrameForeground, Config.FrameBackground), frame}));
  if (!Door.NoCtrlA) platform::WriteLine(out, FooterLine(kind));
}

// With /E a caller may type ESC, and a stored line reaches every later caller
// and the BBS's own screens. Colour and cursor sequences, the kind a DOS ANSI
// driver acts on, are part of BBS messages and stay; any other escape (window
// titles, device strings, private modes, key reassignment) loses its ESC,
// which leaves the rest as harmless text.
Str BlankForeignEscapes(std::string_view text) {
  constexpr std::string_view kDriverFinals = "ABCDHfJKmsu";
  Str out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') continue;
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

  platform::TextFile work;
  OpenWorkFileOrHalt(work, platform::OpenMode::Rewrite);

  Kit.WrapCarry.Clear();

  for (int i = 1; i <= Config.MaxLines; ++i) {
    kit::SendText(0, 15, 0, Join({NumberText(i), ") "}));
    Str line;
    kit::InputLine(line, kMaxMessageLine, 8, 15);
    line = BlankForeignEscapes(BlankControls(line));
    if (line.empty()) break;
    platform::WriteLine(work, line);
  }

  platform::CloseText(work);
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
      platform::TextFile work;
      OpenWorkFileOrHalt(work, platform::OpenMode::Read);
      std::string line;
      while (platform::ReadLine(work, line)) entry.push_back(">>>> " + line);
      platform::CloseText(work);
      AppendToLog(entry);
    }

    WriteDisplayFiles();

    kit::SendText(0, 14, 0, Prompts.SavedText);
  } else {
    kit::SendLine(0, Config.NameColor, 0, Prompts.AbortedText);
  }

  platform::Delay(500);
}

namespace {

// One message file of a save: the file it replaces and, until it has taken
// that file's place, the new one beside it (none when it is written in place).
struct Replacement {
  std::uint8_t kind = kPlain;
  std::string target;
  std::string temporary;
};

// What a save leaves when it ends early: no new file beside an old one, and
// no other node kept waiting for the lock.
struct SaveInProgress {
  std::vector<Replacement> files;
  platform::FileHandle lock = -1;
  ~SaveInProgress() {
    for (const Replacement& r : files)
      if (!r.temporary.empty()) platform::Erase(r.temporary);
    if (lock >= 0) platform::Close(lock);
  }
};

void WriteDisplayFile(platform::TextFile& out, std::uint8_t kind) {
  platform::TextFile work;
  OpenWorkFileOrHalt(work, platform::OpenMode::Read);
  WriteDisplayLines(out, work, kind);
  platform::FlushText(out, true);
  platform::CloseText(out);
  platform::CloseText(work);
}

bool WritableInPlace(const std::string& target) {
  platform::FileHandle handle = -1;
  if (platform::Open(target, platform::OpenMode::Append, handle) != platform::kOk) return false;
  platform::Close(handle);
  return true;
}

}  // namespace

void WriteDisplayFiles() {
  SaveInProgress save;
  const std::pair<std::string_view, std::uint8_t> named[] = {
      {Config.AnsiMessageFile, kAnsi}, {Config.PlainMessageFile, kPlain}, {Config.AvatarMessageFile, kAvatar}};
  for (const auto& [name, kind] : named) {
    if (UpperCase437(name) == "NONE") continue;
    Replacement& r = save.files.emplace_back();
    r.kind = kind;
    platform::FileHandle handle = -1;
    int error = platform::CreateBeside(name, r.target, handle, r.temporary);
    if (error == platform::kAccessDenied && WritableInPlace(r.target)) continue;
    if (error != platform::kOk) platform::Halt(6);
    platform::TextFile out;
    platform::AttachText(out, handle, r.temporary);
    WriteDisplayFile(out, kind);
  }
  if (save.files.empty()) return;

  if (platform::LockDirectory(save.files.front().target, save.lock) != platform::kOk) platform::Halt(6);
  for (Replacement& r : save.files) {
    if (r.temporary.empty()) {
      platform::TextFile out;
      if (platform::OpenText(out, r.target, platform::OpenMode::Rewrite) != platform::kOk) platform::Halt(6);
      WriteDisplayFile(out, r.kind);
      continue;
    }
    if (platform::Rename(r.temporary, r.target) != platform::kOk) platform::Halt(6);
    r.temporary.clear();
  }
}

}  // namespace app
