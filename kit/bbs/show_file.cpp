// Display files with the BBS control codes. A file is sent line by line and
// character by character, so a hot key can cut it short after any character:
//   Ctrl-A wait for Return   Ctrl-B, Ctrl-C nothing   Ctrl-D allow pausing
//   Ctrl-E suppress pausing  Ctrl-L clear screen     Ctrl-W wait a second
//   Ctrl-F x  the caller's data        Ctrl-K x  clock, time left, speed
//   Ctrl-K [bf  colour (background, foreground in hex)
//   Ctrl-K ]nnn one of the fixed texts
// The steps for one position run in a fixed order and each looks at the
// character the position has reached, so a code can be followed into the
// next step (a Ctrl-W waits twice, once for itself and once more).
// While no hot key is armed nothing can cut the text short, so the text goes
// out in runs of many lines: the same bytes, without a look at the line and
// the keyboard after every one of them. A run ends where a code acts, before
// a pause and at the end of the file.
#include "kit/bbs/show_file.h"

#include <array>
#include <cstdint>
#include <string>

#include "kit/bbs/door_context.h"
#include "kit/io/fossil.h"
#include "kit/io/helpers.h"
#include "kit/io/input.h"
#include "kit/io/kit_startup.h"
#include "kit/io/output.h"
#include "kit/screen/screen_draw.h"
#include "kit/screen/status_bar.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/control_bytes.h"
#include "platform/files/text_file.h"

namespace kit {

namespace {

using platform::kCtrlA, platform::kCtrlB, platform::kCtrlC, platform::kCtrlD, platform::kCtrlE, platform::kCtrlF;
using platform::kCtrlK, platform::kFf, platform::kCtrlW, platform::kEsc;
constexpr std::size_t kCodeTextLength = 80;
constexpr std::size_t kReadBuffer = 4096;
// A run goes out once it is this long: a little under the longest block the
// driver takes in one call, so that a run of ANSI art is one write to the
// line. Fewer, longer writes matter: a caller's terminal that has read all
// there was sleeps, and waking it costs the door more than the bytes do.
constexpr std::size_t kRunBlock = 60 * 1024;
constexpr unsigned kPauseAfterLines = 24;
constexpr std::string_view kMorePrompt = "More? (Y,n) ";

struct FixedText {
  std::string_view digits;
  std::string_view text;
};

constexpr std::array<FixedText, 3> kFixedTexts = {{
    {"497", "***MESSAGE*** from"},
    {"496", "on node"},
    {"258", "Press (RETURN) to continue:"},
}};

struct ShowState {
  std::uint8_t textColor = 0;
  std::uint8_t pauseMode = 0;
  std::uint8_t promptColor = 0;
  unsigned lineCount = 0;
  bool pauseAllowed = true;
};

Str GraphicsAnswer() { return Kit.GraphicsMode == 1 ? "YES" : "NO"; }

Str SpeedText() {
  std::string_view baud = Kit.BaudText;
  std::size_t blank = baud.find(' ');
  if (blank == std::string_view::npos) return "";
  return baud.substr(0, blank);
}

struct CodeText {
  char code;
  Str (*text)();
};

constexpr std::array<CodeText, 5> kCtrlFCodes = {{
    {'A', [] { return ProperName(Kit.UserName); }},
    {'B', [] { return ProperName(Kit.Location); }},
    {'C', [] { return Str("Hidden"); }},
    {'W', [] { return ProperName(Kit.UserFirstName); }},
    {'X', GraphicsAnswer},
}};

constexpr std::array<CodeText, 9> kCtrlKCodes = {{
    {'I', [] { return Str(TimeText()); }},
    {'J', [] { return Str(DateText()); }},
    {'L', [] { return Str("0"); }},
    {'N', [] { return Str("0"); }},
    {'P', [] { return Str("0"); }},
    {'O', [] { return Str(std::to_string(Kit.MinutesLeft)); }},
    {'R', SpeedText},
    {'W', [] { return Str(Kit.UserFirstName); }},
    {'X', GraphicsAnswer},
}};

template <std::size_t N>
Str CodeLookup(const std::array<CodeText, N>& table, char code) {
  for (const CodeText& entry : table) {
    if (entry.code == code) return entry.text();
  }
  return "N/A";
}

// Lower-case a-f read as their upper-case digits; anything else that is no
// hex digit reads as 0, so a mistyped colour code still selects a colour.
std::uint8_t ColorDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return 0;
}

void SelectCodeColor(char backgroundDigit, char foregroundDigit) {
  std::uint8_t background = ColorDigit(backgroundDigit);
  Kit.CurrentBlink = background >= 8;
  Kit.CurrentBackground = static_cast<std::uint8_t>(background & 7);
  Kit.CurrentForeground = ColorDigit(foregroundDigit);
  SetColor(Kit.CurrentBackground, Kit.CurrentForeground, Kit.CurrentBlink ? 1 : 0);
}

// Ctrl-K at position i. Answers the text to print and leaves i on the last
// character the code used. A code cut off by the end of the line prints
// nothing and takes the rest of the line.
Str CtrlKCode(const std::string& line, std::size_t& i) {
  std::size_t last = line.size() - 1;
  if (i == last) return "";
  ++i;

  if (line[i] == '[') {
    if (last - i < 2) {
      i = last;
      return "";
    }
    SelectCodeColor(line[i + 1], line[i + 2]);
    i += 2;
    return "";
  }

  if (line[i] == ']') {
    if (last - i < 3) {
      i = last;
      return "";
    }
    std::string_view digits = std::string_view(line).substr(i + 1, 3);
    for (const FixedText& fixed : kFixedTexts) {
      if (digits == fixed.digits) {
        i += 3;
        return fixed.text;
      }
    }
    // Only the first of the three is used up: the other two are read again
    // as ordinary characters, so they show twice.
    ++i;
    return digits;
  }

  return CodeLookup(kCtrlKCodes, line[i]);
}

// Asked at every escape of an ANSI screen, so without a text to compare.
bool IsClearSequence(const std::string& line, std::size_t i) {
  if (line.size() - 1 - i < 3) return false;
  return line[i + 1] == '[' && line[i + 2] == '2' && (line[i + 3] == 'J' || line[i + 3] == 'j');
}

// Sends each character to the caller and the local screen. Answers true when
// a hot key cut the text short (only watched when `watchHotKeys`).
bool SendOut(std::string_view out, bool watchHotKeys) {
  for (char c : out) {
    if (!Kit.LocalMode) FossilSend(static_cast<std::uint8_t>(c));

    if (Kit.Snoop) {
      LocalWrite(std::string_view(&c, 1));
      // Rows 24 and 25 belong to the status bar; the file's text scrolls
      // above it.
      if (Kit.StatusLineOn && platform::WhereY() > 23) {
        std::uint8_t column = platform::WhereX();
        ScrollBlockUp(1, 1, 80, 23);
        platform::GotoXY(column, 23);
      }
    }

    if (BetweenSequences(c) && watchHotKeys && HotKeyWatch()) return true;
  }
  return false;
}

// The local copy of a run. Above the status bar the console scrolls the text
// itself, as it takes the bytes, just as the scroll after each character on
// its own does.
void LocalCopy(std::string_view out) {
  if (Kit.StatusLineOn) {
    platform::ConsoleWriteScrolling(out, 23);
  } else {
    LocalWrite(out);
  }
}

void SendRun(std::string& run) {
  if (run.empty()) return;
  if (!Kit.LocalMode) FossilSendBlock(run);
  if (Kit.Snoop) LocalCopy(run);
  run.clear();
}

// The bytes where the text may stop being the characters themselves: the
// codes, and the letters that end a clear-screen sequence.
constexpr std::array<bool, 256> kMayStop = [] {
  std::array<bool, 256> stops{};
  for (char c : {kCtrlA, kCtrlB, kCtrlC, kCtrlD, kCtrlE, kCtrlF, kCtrlK, kFf, kCtrlW, 'J', 'j'})
    stops[static_cast<unsigned char>(c)] = true;
  return stops;
}();

// Where the text from `from` on first stops being the characters themselves:
// a code, or the escape that starts a clear-screen sequence; the line's size
// when it never does. Any other escape is a character like the rest. A clear
// is found by its final letter, which ANSI art seldom has, rather than at
// every escape, which it is full of.
std::size_t NextCode(const std::string& line, std::size_t from) {
  for (std::size_t i = from; i < line.size(); ++i) {
    char c = line[i];
    if (!kMayStop[static_cast<unsigned char>(c)]) continue;
    if (c != 'J' && c != 'j') return i;
    if (i >= from + 3 && line[i - 3] == kEsc && IsClearSequence(line, i - 3)) return i - 3;
  }
  return line.size();
}

void RestoreTextColor(const ShowState& state) {
  if (state.textColor != 0) SetColor(0, state.textColor, 0);
}

bool PauseDue(const ShowState& state) {
  return state.promptColor != 0 && state.pauseAllowed && state.lineCount >= kPauseAfterLines;
}

// Answers false when the caller asked to stop.
bool PauseIfDue(ShowState& state) {
  if (!PauseDue(state)) return true;

  state.lineCount = 0;

  if (state.pauseMode == 1) {
    if (Kit.StatusLineOn) KeepAboveStatusBar();
    SetColor(0, state.promptColor, 0);
    PromptKey("---PAUSED---", state.promptColor);
    RestoreTextColor(state);
  }

  if (state.pauseMode == 2) {
    SetColor(0, state.promptColor, 0);
    SendText(0, state.promptColor, 0, kMorePrompt);
    std::uint8_t answer = 0;
    while (answer != 'Y' && answer != 'N') {
      answer = GetKey();
      if (answer >= 'a' && answer <= 'z') answer = static_cast<std::uint8_t>(answer - 32);
      if (answer == platform::kCr) answer = 'Y';
    }
    for (std::size_t n = 0; n < kMorePrompt.size(); ++n) RubOut(' ');
    RestoreTextColor(state);
    if (answer == 'N') return false;
  }

  return true;
}

// The text one position of the line gives; moves i past what a code uses.
Str PositionText(const std::string& line, std::size_t& i, ShowState& state) {
  std::size_t last = line.size() - 1;
  char c = line[i];
  Str out;
  out += c;

  if (c == kCtrlA) {
    out.Clear();
    while (GetKey() != platform::kCr) {
    }
  }
  if (c == kCtrlB || c == kCtrlC) out.Clear();
  if (c == kCtrlD) {
    out.Clear();
    state.pauseAllowed = true;
  }
  if (c == kCtrlE) {
    out.Clear();
    state.pauseAllowed = false;
  }
  if (c == kFf) {
    out.Clear();
    ClearScreen();
  }
  if (c == kCtrlW) {
    out.Clear();
    platform::Delay(1000);
  }
  if (c == kCtrlF) {
    out.Clear();
    if (i < last) out = CodeLookup(kCtrlFCodes, line[++i]);
  }

  if (line[i] == kCtrlK) out = CtrlKCode(line, i);

  if (line[i] == kEsc) {
    if (IsClearSequence(line, i)) {
      i += 3;
      out.Clear();
      ClearScreen();
    } else {
      out = std::string_view(&line[i], 1);
    }
  }

  if (line[i] == kCtrlW) {
    platform::Delay(1000);
    out.Clear();
  }

  out.Truncate(kCodeTextLength);
  if (i == last) out += "\r\n";
  return out;
}

// The two ways a line goes out; ShowFile's equivalence test holds them to
// the same bytes.

// With a hot key armed: each character on its own, the line and the keyboard
// looked at after every one. Answers true when a hot key cut the text short.
bool SendLineWatched(const std::string& line, ShowState& state) {
  if (line.empty()) return SendOut("\r\n", false);
  for (std::size_t i = 0; i < line.size(); ++i) {
    Str out = PositionText(line, i, state);
    if (SendOut(out, true)) return true;
  }
  return false;
}

// With none: the line joins the run, which goes out when it is long, before
// a code that sends, clears or waits itself (what came before it goes
// first), and before a pause.
void AddLineToRun(const std::string& line, ShowState& state, std::string& run) {
  if (line.empty()) {
    run += "\r\n";
    if (run.size() >= kRunBlock) SendRun(run);
    return;
  }
  for (std::size_t i = 0; i < line.size(); ++i) {
    std::size_t plain = NextCode(line, i);
    run.append(line, i, plain - i);
    if (plain == line.size()) {
      run += "\r\n";
      break;
    }

    i = plain;
    SendRun(run);
    run += PositionText(line, i, state).View();
  }
  if (run.size() >= kRunBlock || PauseDue(state)) SendRun(run);
}

}  // namespace

void ShowFile(std::uint8_t textColor, std::uint8_t pauseMode, std::uint8_t promptColor,
              std::string_view name, std::string_view path) {
  if (Kit.StatusLineOn) DrawStatusBar();

  ShowState state;
  state.textColor = textColor > 15 ? 0 : textColor;
  state.pauseMode = pauseMode > 2 ? 0 : pauseMode;
  state.promptColor = promptColor > 15 ? 0 : promptColor;

  Str fileName = name;
  if (!path.empty()) {
    fileName = path;
    if (path.back() != '\\') fileName += '\\';
    fileName += name;
  }
  fileName = UpperText(fileName);

  if (fileName.View().find('.') == std::string_view::npos) {
    Str ansi = Join({fileName, ".ANS"});
    if (Kit.GraphicsMode == 1 && FileExists(ansi)) {
      // An ANSI screen brings its own colours and its own layout.
      fileName = ansi;
      state.textColor = state.pauseMode = state.promptColor = 0;
    } else {
      fileName += ".ASC";
    }
  }

  platform::TextFile file;
  if (platform::OpenText(file, fileName, platform::OpenMode::Read, kReadBuffer) != 0) {
    SendText(0, 1, 0, "ShowFile Error: missing file: ");
    SendLine(0, 5, 0, fileName);
    return;
  }

  RestoreTextColor(state);

  // Nothing in the file arms or clears the hot keys.
  bool watchHotKeys = Kit.HotKeysArmed;
  std::string line;
  std::string run;
  while (platform::ReadLine(file, line)) {
    ++state.lineCount;

    if (watchHotKeys) {
      if (SendLineWatched(line, state)) {
        platform::CloseText(file);
        return;
      }
    } else {
      AddLineToRun(line, state, run);
    }
    // An empty line never brings a pause.
    if (line.empty()) continue;

    if (!PauseIfDue(state)) {
      platform::CloseText(file);
      return;
    }
  }

  SendRun(run);
  platform::CloseText(file);
  if (Kit.StatusLineOn) DrawStatusBar();
}

}  // namespace kit
