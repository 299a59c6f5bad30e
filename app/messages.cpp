// Message entry and the three message display files. The caller types up to
// MaxLines lines into the work file VEXO_<node>.DAT; on Yes the message is
// logged and written as the ANSI, plain and AVATAR display files, which the
// BBS can show too. Each display file is written beside itself under a
// temporary name and renamed over the old one only when it is complete and on
// the disk, so a full disk or a killed door never leaves half a message and a
// BBS showing the file on another node never reads one.
#include "app/messages.h"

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

Str TemporaryName(std::string_view name) { return Join({name, ".$$$"}); }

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

    if (Door.LogOpen) {
      LogLine(Join({kit::ProperName(Kit.UserName), " entered a new message:"}));
      platform::TextFile work;
      OpenWorkFileOrHalt(work, platform::OpenMode::Read);
      std::string line;
      while (platform::ReadLine(work, line)) {
        platform::WriteLine(Door.ActivityLog, Join({">>>> ", line}));
      }
      platform::FlushText(Door.ActivityLog, false);
      platform::CloseText(work);
    }

    WriteDisplayFile(Config.AnsiMessageFile, kAnsi);
    WriteDisplayFile(Config.PlainMessageFile, kPlain);
    WriteDisplayFile(Config.AvatarMessageFile, kAvatar);

    kit::SendText(0, 14, 0, Prompts.SavedText);
  } else {
    kit::SendLine(0, Config.NameColor, 0, Prompts.AbortedText);
  }

  platform::Delay(500);
}

void WriteDisplayFile(std::string_view name, std::uint8_t kind) {
  if (UpperCase437(name) == "NONE") return;

  platform::TextFile work;
  OpenWorkFileOrHalt(work, platform::OpenMode::Read);
  Str temporary = TemporaryName(name);
  platform::TextFile out;
  if (platform::OpenText(out, temporary, platform::OpenMode::Rewrite) != platform::kOk) {
    platform::CloseText(work);
    platform::Halt(6);
  }

  // A write that fails leaves the old message in place: the half-written
  // temporary file is removed before the fault ends the door.
  try {
    WriteDisplayLines(out, work, kind);
    platform::FlushText(out, true);
    platform::CloseText(out);
  } catch (const platform::HaltRequest&) {
    if (out.open) {
      out.filled = 0;
      platform::Close(out.handle);
      out.open = false;
    }
    platform::Erase(temporary);
    throw;
  }
  platform::CloseText(work);

  if (platform::Rename(temporary, name) != platform::kOk) {
    platform::Erase(temporary);
    platform::Halt(6);
  }
}

}  // namespace app
