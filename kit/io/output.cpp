// Output to the caller and the local screen. To the caller every byte goes on
// its own through the FOSSIL transmit call (nothing at all in local mode); the
// local copy goes to the standard output device, whose ANSI driver renders
// the same colour and cursor sequences the caller gets. The colour cache
// (CurrentBackground/Foreground/Blink) saves a colour sequence when the colour
// does not change. While the status bar holds rows 24 and 25, the local text
// is kept on rows 1 to 23 by scrolling that block ourselves.
#include "kit/io/output.h"

#include <array>
#include <string>

#include "kit/bbs/door_context.h"
#include "kit/io/call_clock.h"
#include "kit/io/fossil.h"
#include "kit/io/input.h"
#include "kit/screen/screen_draw.h"
#include "platform/console/console.h"
#include "platform/control_bytes.h"
#include "platform/keyboard/keyboard.h"

namespace kit {

namespace {

using platform::kBel, platform::kBs, platform::kFf;
constexpr std::uint8_t kLastTextRow = 23;

// PC colour number to the digit of the ANSI colour.
constexpr std::array<char, 8> kAnsiColorMap = {'0', '4', '2', '6', '1', '5', '3', '7'};

void LocalByte(char c) { LocalWrite(std::string_view(&c, 1)); }

std::uint8_t UpperLetter(std::uint8_t key) {
  return (key >= 'a' && key <= 'z') ? static_cast<std::uint8_t>(key - 'a' + 'A') : key;
}

bool SilencedByHotKey() { return Kit.HotKeysArmed && Kit.HotKeyHit; }

enum class OutputAt : std::uint8_t { Text, Escape, Control };
OutputAt outputAt = OutputAt::Text;

}  // namespace

// Cut inside a sequence, the terminal would take what follows (the echoed
// key, the next screen) as the sequence's rest.
bool BetweenSequences(char sent) {
  if (sent == platform::kEsc) {
    outputAt = OutputAt::Escape;
  } else if (outputAt == OutputAt::Escape) {
    outputAt = sent == '[' ? OutputAt::Control : OutputAt::Text;
  } else if (outputAt == OutputAt::Control && sent >= 0x40 && sent <= 0x7E) {
    outputAt = OutputAt::Text;
  }
  return outputAt == OutputAt::Text;
}

void LocalWrite(std::string_view bytes) { platform::ConsoleWrite(bytes); }

void LocalReport(std::string_view text) {
  LocalWrite(text);
  LocalWrite("\r\n");

  if (Kit.StatusLineOn) KeepAboveStatusBar();
}

// The key is read only while hot keys are armed, but the link and the
// keyboard are asked for every character either way, so output costs the same
// armed or not.
bool HotKeyWatch() {
  bool haveKey = false;
  std::uint8_t key = 0;
  if (!Kit.LocalMode && FossilCharWaiting()) {
    if (!Kit.HotKeysArmed) return false;
    Kit.PendingHotKey = 0;
    if (SkipCallerSequence()) {
      Kit.HotKeyHit = false;
      return false;
    }
    key = ReadCallerKey();
    haveKey = true;
  } else if (platform::KeyPressed()) {
    if (!Kit.HotKeysArmed) return false;
    Kit.PendingHotKey = 0;
    key = platform::ReadKey();
    if (key == 0) {
      Kit.ExtendedKey = true;
      key = platform::ReadKey();
    }
    haveKey = true;
  }
  if (!haveKey) return false;

  key = UpperLetter(key);
  Kit.PendingHotKey = key;

  if (InSet(Kit.HotKeys, key)) {
    Kit.HotKeyHit = true;
    if (Kit.DiscardHotKey) Kit.PendingHotKey = 0;
    return true;
  }
  Kit.HotKeyHit = false;
  Kit.PendingHotKey = 0;
  return false;
}

void EmitText(std::string_view text, LineEnd mode, std::uint8_t background,
              std::uint8_t foreground, std::uint8_t blink) {
  Str line = text;
  if (mode == LineEnd::CrLf) line += "\r\n";

  ClockTick();

  bool blinkOn = blink == 1;
  if (background != Kit.CurrentBackground || foreground != Kit.CurrentForeground ||
      blinkOn != Kit.CurrentBlink) {
    Kit.CurrentBackground = background;
    Kit.CurrentForeground = foreground;
    Kit.CurrentBlink = blinkOn;
    ClockTick();
    SetColor(background, foreground, blink);
  }

  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (!Kit.LocalMode) {
      FossilSend(static_cast<std::uint8_t>(c));
      if (Kit.Snoop && c != kBel) LocalByte(c);
    } else {
      LocalByte(c);
    }
    if (BetweenSequences(c) && HotKeyWatch()) break;
  }

  ClockTick();
}

void SendLine(std::uint8_t background, std::uint8_t foreground, std::uint8_t blink,
              std::string_view text) {
  if (SilencedByHotKey()) return;

  EmitText(text, LineEnd::CrLf, background, foreground, blink);

  if (Kit.StatusLineOn) KeepAboveStatusBar();
}

void SendText(std::uint8_t background, std::uint8_t foreground, std::uint8_t blink,
              std::string_view text) {
  if (SilencedByHotKey()) return;

  EmitText(text, LineEnd::NoCrLf, background, foreground, blink);
}

void NewLine() {
  if (!Kit.LocalMode) {
    FossilSend('\r');
    FossilSend('\n');
  }

  if (Kit.Snoop || Kit.LocalMode) {
    LocalWrite("\r\n");
    if (Kit.StatusLineOn) KeepAboveStatusBar();
  }
}

void RubOut(char c) {
  if (!Kit.LocalMode) {
    ClockTick();
    FossilSend(kBs);
    FossilSend(static_cast<std::uint8_t>(c));
    FossilSend(kBs);
  }

  const char local[] = {kBs, c, kBs};
  LocalWrite(std::string_view(local, 3));
}

void ClearScreen() {
  platform::SetTextAttr(MakeAttribute(7, 0));

  if (!Kit.StatusLineOn) {
    if (Kit.GraphicsMode != 0) {
      // An ECMA-48 terminal (xterm, tmux) leaves the cursor where it was on
      // a clear; a BBS terminal homes it as a custom.
      SendText(0, 15, 0, "\x1b[2J\x1b[H");
    } else {
      platform::ClrScr();
      if (!Kit.LocalMode) FossilSend(kFf);
    }
    return;
  }

  // A form feed clears the caller's screen without the ANSI clear, which a
  // terminal would apply to the local status bar's rows as well.
  if (!Kit.LocalMode) FossilSend(kFf);
  if (Kit.Snoop) {
    for (std::uint8_t row = 1; row <= kLastTextRow; ++row) {
      platform::GotoXY(1, row);
      platform::ClrEol();
    }
  }
  platform::GotoXY(1, 1);
}

Str ColorSequence(std::uint8_t background, std::uint8_t foreground, std::uint8_t blink) {
  char bold = '0';
  if (foreground > 7) {
    bold = '1';
    foreground = static_cast<std::uint8_t>(foreground - 8);
  }

  Str sequence = "\x1b[";
  if (blink == 1) {
    sequence += bold;
    sequence += ";5";
  } else {
    sequence += "0;";
    sequence += bold;
  }

  // Colours outside 0..7 are the caller's mistake; masking keeps the digit a
  // colour instead of reading past the table.
  sequence += ";3";
  sequence += kAnsiColorMap[foreground & 7];
  sequence += ";4";
  sequence += kAnsiColorMap[background & 7];
  sequence += 'm';
  return sequence;
}

void SetColor(std::uint8_t background, std::uint8_t foreground, std::uint8_t blink) {
  if (Kit.GraphicsMode != 1) return;

  Str sequence = ColorSequence(background, foreground, blink);
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    if (!Kit.LocalMode) FossilSend(sequence.Byte(i));
    LocalByte(sequence[i]);
  }
}

void CursorTo(std::uint8_t row, std::uint8_t column) {
  if (row > 25 || column > 80 || Kit.GraphicsMode == 0) return;

  Str sequence = Join({"\x1b[", std::to_string(row), ";", std::to_string(column), "H"});
  SendText(Kit.CurrentBackground, Kit.CurrentForeground, Kit.CurrentBlink ? 1 : 0, sequence);
}

void KeepAboveStatusBar() {
  if (platform::WhereY() <= kLastTextRow) return;

  std::uint8_t column = platform::WhereX();
  ScrollBlockUp(1, 1, 80, kLastTextRow);
  platform::GotoXY(1, kLastTextRow);
  LocalWrite("\r\n");
  platform::GotoXY(column, kLastTextRow);
}

void LocalLine(std::uint8_t background, std::uint8_t foreground, std::uint8_t blink,
               std::string_view text) {
  SetColor(background, foreground, blink);

  std::uint8_t cachedBackground = Kit.CurrentBackground;
  std::uint8_t cachedForeground = Kit.CurrentForeground;
  std::uint8_t cachedBlink = Kit.CurrentBlink ? 1 : 0;
  SetColor(background, foreground, blink);
  Str line = Join({text, "\r\n"});
  for (std::size_t i = 0; i < line.size(); ++i) LocalByte(line[i]);
  SetColor(cachedBackground, cachedForeground, cachedBlink);

  if (Kit.StatusLineOn) KeepAboveStatusBar();
}

}  // namespace kit
