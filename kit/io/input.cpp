// Key input from the local keyboard and the caller. Every wait is a loop of
// clock ticks, which is what counts idle minutes and ends a wait that lasts
// too long; each pass also gives the processor away until a key may have
// arrived. The sysop's extended keys (F1..F10, Alt-D) are handled inside the
// wait and never returned. Hot keys: armed by SetHotKeys; a hot key typed
// during output stops the output and is kept in PendingHotKey, which the next
// GetKey returns at once.
#include "kit/io/input.h"

#include <algorithm>
#include <array>
#include <string>

#include "kit/io/call_clock.h"
#include "kit/io/fossil.h"
#include "kit/io/output.h"
#include "kit/screen/status_bar.h"
#include "platform/clock.h"
#include "platform/control_bytes.h"
#include "platform/keyboard/keyboard.h"
#include "platform/serial/serial.h"

namespace kit {

namespace {

constexpr std::uint8_t kDefaultMaximum = 77;
constexpr std::uint8_t kMaxTabWidth = 32;
constexpr std::uint8_t kDefaultTabWidth = 8;
constexpr std::uint8_t kDefaultColor = 7;
using platform::kBel, platform::kBs, platform::kCr, platform::kDel, platform::kTab;

void ShowStatusPage(std::uint8_t scanCode) {
  SelectStatusPage(static_cast<std::uint8_t>(scanCode - 58));
}

void ToggleSnoop(std::uint8_t) {
  Kit.Snoop = Kit.LocalMode ? true : !Kit.Snoop;
  if (Kit.StatusLineOn) DrawStatusBar();
}

struct SysopKey {
  std::uint8_t firstScan, lastScan;
  void (*action)(std::uint8_t scanCode);
};

// F1..F9 show pages 1..9, F10 (scan 68) hides the bar; Alt-D is scan 32.
constexpr std::array<SysopKey, 2> kSysopKeys = {{
    {59, 68, ShowStatusPage},
    {32, 32, ToggleSnoop},
}};

void HandleSysopKey(std::uint8_t scanCode) {
  for (const SysopKey& key : kSysopKeys) {
    if (scanCode >= key.firstScan && scanCode <= key.lastScan) {
      key.action(scanCode);
      return;
    }
  }
}

bool CallerKeyWaiting() { return !Kit.LocalMode && FossilCharWaiting(); }

bool PendingKeyReady() { return Kit.PendingHotKey != 0 && Kit.HotKeysArmed; }

// One pass counts towards inactivity only through the tick it runs with
// WaitingForKey set; the yield comes after the test so a key that is already
// there is taken without sleeping. Each pass makes the keyboard look afresh,
// whatever output asked it just before.
void WaitForAnyKey() {
  for (;;) {
    Kit.WaitingForKey = true;
    ClockTick();
    Kit.WaitingForKey = false;

    platform::LookForKeyNow();

    if (CallerKeyWaiting() || platform::KeyPressed() || PendingKeyReady()) return;

    platform::ReleaseTimeSlice();
  }
}

bool IsRubOutKey(std::uint8_t key) { return key == kBs || key == kDel || key == 15 || key == 16; }

// Control characters and the upper half of code page 437 that a line takes
// only with AnyCharInput.
bool IsRestrictedKey(std::uint8_t key) {
  return (key >= 1 && key <= 6) || key == 14 || (key >= 17 && key <= 28) || key >= 128;
}

void Echo(std::uint8_t color, char c) { SendText(0, color, 0, std::string_view(&c, 1)); }

// A key as the line editor takes it: a byte, or a sequence the caller's
// terminal sent for one key, with its bytes.
struct Key {
  std::uint8_t byte = 0;
  platform::SequenceKey sequence = platform::SequenceKey::None;
  std::string bytes;
};

// The bytes of a sequence go through the receive call like any others, so
// the driver's one-byte interface is all there is to reading them.
platform::SequenceKey TakeCallerSequence(std::string* bytes) {
  platform::SequenceKey key;
  std::size_t length = platform::CallerKeySequence(Kit.ComPort, key);
  if (length == 0) return platform::SequenceKey::None;

  ClockTick();
  for (std::size_t i = 0; i < length; ++i) {
    char c = static_cast<char>(FossilReceive());
    if (bytes) bytes->push_back(c);
  }
  return key;
}

// GetKey's wait. A caller's sequence key is returned only with `sequences`;
// otherwise it is no key, and the wait starts again as after a sysop key.
Key WaitKey(bool sequences) {
  Kit.ExtendedKey = false;

  for (;;) {
    ClockTick();
    Kit.InactivityLeft = Kit.InactivityLimit;

    WaitForAnyKey();

    if (PendingKeyReady()) {
      Key key;
      key.byte = Kit.PendingHotKey;
      Kit.PendingHotKey = 0;
      Kit.HotKeyHit = false;
      return key;
    }

    if (platform::KeyPressed()) {
      Key key;
      key.byte = platform::ReadKey();
      if (key.byte != 0) return key;
      std::uint8_t scanCode = platform::ReadKey();
      Kit.ExtendedKey = true;
      HandleSysopKey(scanCode);
      Kit.ExtendedKey = false;
      continue;
    }

    Key key;
    key.sequence = TakeCallerSequence(&key.bytes);
    if (key.sequence == platform::SequenceKey::None) key.byte = ReadCallerKey();
    if (key.sequence == platform::SequenceKey::None || sequences) return key;
  }
}

// Delete and cursor left rub out as Backspace does; the other cursor and
// function keys do nothing in a line.
bool IsRubOutSequence(platform::SequenceKey key) {
  return key == platform::SequenceKey::Delete || key == platform::SequenceKey::Left;
}

// The length of the colour code a line ends with (0: none).
std::size_t TrailingColour(std::string_view line) {
  std::size_t escape = line.rfind(platform::kEsc);
  if (escape == std::string_view::npos) return 0;
  platform::SequenceKey key;
  std::size_t length = platform::SequenceAhead(line.substr(escape), key);
  return key == platform::SequenceKey::Colour && escape + length == line.size() ? length : 0;
}

// A line as the screen has it: the places it takes, and its colour codes,
// which take none.
struct Shown {
  std::size_t columns = 0;
  std::string codes;
};

Shown ShownLine(std::string_view line) {
  Shown shown;
  for (std::size_t i = 0; i < line.size();) {
    platform::SequenceKey key = platform::SequenceKey::None;
    std::size_t length = line[i] == platform::kEsc ? platform::SequenceAhead(line.substr(i), key) : 0;
    if (key == platform::SequenceKey::Colour) {
      shown.codes += line.substr(i, length);
      i += length;
    } else {
      ++shown.columns;
      ++i;
    }
  }
  return shown;
}

// A colour code goes whole, and as it took no place, nothing is rubbed out;
// the caller's screen is given back the colour the line has without it.
void RubOutLast(std::string& buffer, std::uint8_t color) {
  if (buffer.empty()) return;
  std::size_t code = TrailingColour(buffer);
  if (code == 0) {
    RubOut(' ');
    buffer.pop_back();
    return;
  }
  buffer.resize(buffer.size() - code);
  SetColor(0, color, 0);
  std::string codes = ShownLine(buffer).codes;
  if (!codes.empty()) SendText(0, color, 0, codes);
}

// With AnyCharInput, what of a sequence is text: a colour typed or pasted
// into ANSI art stays, whole or not at all; a cursor-forward, with which art
// leaves its gaps, is the blanks it moves over, up to the end of the line.
// The echo is what the line then holds. Nothing else of a sequence is text.
void TypeSequence(std::string& buffer, const Key& typed, std::uint8_t maximum, std::uint8_t color) {
  if (typed.sequence == platform::SequenceKey::Colour) {
    if (buffer.size() + typed.bytes.size() > maximum) return Echo(color, kBel);
    SendText(0, color, 0, typed.bytes);
    buffer += typed.bytes;
    return;
  }
  if (typed.sequence != platform::SequenceKey::Forward) return;

  std::size_t count = 0;
  for (char c : std::string_view(typed.bytes).substr(2, typed.bytes.size() - 3))
    count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(c - '0'), maximum);
  std::size_t blanks = std::min(count, maximum - std::min<std::size_t>(buffer.size(), maximum));
  std::string gap(blanks, ' ');
  SendText(0, color, 0, gap);
  buffer += gap;
}

}  // namespace

std::uint8_t ReadCallerKey() {
  ClockTick();
  return FossilReceive();
}

bool SkipCallerSequence() { return TakeCallerSequence(nullptr) != platform::SequenceKey::None; }

std::uint8_t GetKey() { return WaitKey(false).byte; }

void InputLine(Str& line, std::uint8_t maximum, std::uint8_t tabWidth, std::uint8_t color, LineWrap wrap) {
  if (maximum == 0) maximum = kDefaultMaximum;
  if (tabWidth > kMaxTabWidth) tabWidth = kDefaultTabWidth;
  if (color > 15) color = kDefaultColor;

  // The line starts with the word the last one carried over.
  std::string buffer(Kit.WrapCarry.View());
  SendText(0, color, 0, buffer);

  for (;;) {
    Key typed = WaitKey(true);
    std::uint8_t key = typed.byte;
    char c = static_cast<char>(key);

    if (typed.sequence != platform::SequenceKey::None) {
      if (!IsRubOutSequence(typed.sequence)) {
        if (Kit.AnyCharInput) TypeSequence(buffer, typed, maximum, color);
        continue;
      }
      key = 8;
    }

    if (IsRubOutKey(key)) {
      RubOutLast(buffer, color);
      continue;
    }

    if (key == kCr) {
      NewLine();
      Kit.WrapCarry.Clear();
      break;
    }

    if (key == kTab) {
      for (std::uint8_t i = 0; i < tabWidth; ++i) {
        if (buffer.size() < maximum) {
          Echo(color, ' ');
          buffer.push_back(' ');
        }
      }
      continue;
    }

    if (IsRestrictedKey(key) && !Kit.AnyCharInput) continue;

    // Any other control key would act on the caller's terminal as it is
    // echoed (a lone ESC takes what follows as its sequence, a form feed
    // wipes the screen) and be stored as something else: it is refused.
    if (key < 32) {
      Echo(color, kBel);
      continue;
    }

    if (buffer.size() < maximum) {
      Echo(color, c);
      buffer.push_back(c);
      continue;
    }

    if (wrap == LineWrap::Refuse) {
      Echo(color, kBel);
      continue;
    }

    // The line is full: the new character goes on the end, and the word it
    // belongs to moves to the next line when there is a blank to break at.
    buffer.push_back(c);
    std::size_t blank = 0;
    for (std::size_t p = maximum; p >= 2; --p) {
      if (p <= buffer.size() && buffer[p - 1] == ' ') {
        blank = p;
        break;
      }
    }

    if (blank == 0) {
      Echo(color, c);
      Kit.WrapCarry.Clear();
      NewLine();
      break;
    }

    Kit.WrapCarry = std::string_view(buffer).substr(blank);
    // The word and its blank are rubbed out as they stand on the screen,
    // where a colour code in it takes no place.
    std::size_t shown = ShownLine(std::string_view(buffer).substr(blank - 1, buffer.size() - blank)).columns;
    buffer.resize(blank);
    for (std::size_t i = 0; i < shown; ++i) RubOut(' ');
    NewLine();
    break;
  }

  line = std::string_view(buffer);
  if (Kit.StatusLineOn) DrawStatusBar();
}

void PromptKey(std::string_view prompt, std::uint8_t color) {
  SendText(0, color, 0, prompt);

  GetKey();

  Str shown = prompt;
  for (std::size_t i = 0; i < shown.size(); ++i) RubOut(' ');
}

void SetHotKeys(bool keep, const KeySet& keys) {
  Kit.HotKeys = keys;
  Kit.HotKeysArmed = true;
  Kit.HotKeyHit = false;
  Kit.DiscardHotKey = !keep;
}

void ClearHotKeys() {
  Kit.HotKeysArmed = false;
  Kit.HotKeys = MakeKeySet(std::string_view("\0", 1));
  Kit.HotKeyHit = false;
  Kit.DiscardHotKey = false;
}

}  // namespace kit
