// The console device's ANSI driver: the DOS ANSI driver's rules plus what
// today's ANSI-BBS terminals do, writing into 80 x 25 cells (character,
// attribute). The parser takes one byte at a time and keeps its state in a
// plain record, so a sequence split over many writes is still one sequence.
// Anything it does not know is swallowed: a caller or a file can move the
// cursor and set colours, never talk to the sysop's terminal itself.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace platform {

constexpr int kMaxAnsiParams = 16;
constexpr std::uint16_t kMaxAnsiParamValue = 9999;

struct AnsiParser {
  enum class Phase : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    Csi,
    CsiIgnore,
    CsiQuoted,  // a quoted string of a key reassignment
    String,  // OSC, DCS, SOS, PM, APC: swallowed up to BEL or ESC backslash
  };
  Phase phase = Phase::Ground;
  std::array<std::uint16_t, kMaxAnsiParams> params{};
  std::uint8_t count = 0;  // parameters seen, at most kMaxAnsiParams
  bool digits = false;     // the current parameter has a digit
  bool foreign = false;    // private marker or intermediate: not ours to act on
  std::uint8_t quoted = 0;  // bytes inside quotes, bounded
};

// What one byte asks for.
struct AnsiAction {
  enum class Kind : std::uint8_t { None, Print, Control, Csi, Escape };
  Kind kind = Kind::None;
  std::uint8_t byte = 0;  // the character, control byte or final byte
};

AnsiAction AnsiFeed(AnsiParser& parser, std::uint8_t byte);
// The parameter at index, or fallback when absent or zero.
std::uint16_t AnsiParam(const AnsiParser& parser, int index, std::uint16_t fallback);

constexpr std::size_t kScreenRowBytes = kScreenColumns * 2;
// How many rows the screen slides down its store before it moves back.
constexpr int kSlideRows = 100;

struct TextScreen {
  // The screen's cells (character, attribute) are the kVideoBytes from
  // `origin` in a taller store. A scroll slides the screen down one row of
  // the store, carrying along the rows that stay below a window, so the rows
  // that move up are not copied; only once every kSlideRows scrolls does the
  // screen move back to the start.
  std::array<std::uint8_t, kVideoBytes + kSlideRows * kScreenRowBytes> store;
  std::size_t origin = 0;
  int column = 0;  // 0-based cursor
  int row = 0;
  std::uint8_t attribute = 0x07;
  int savedColumn = 0;
  int savedRow = 0;
  unsigned bells = 0;  // BELs written, for the presenter to ring

  TextScreen();
  std::span<std::uint8_t, kVideoBytes> Cells() { return std::span<std::uint8_t, kVideoBytes>(store.data() + origin, kVideoBytes); }
  std::span<const std::uint8_t, kVideoBytes> Cells() const {
    return std::span<const std::uint8_t, kVideoBytes>(store.data() + origin, kVideoBytes);
  }
};

// A colour change that was read before, by its bytes after ESC [ up to and
// with its final 'm', and what it does to the attribute (keep some bits, set
// others). ANSI art uses a few dozen to a few hundred of them over and over.
struct KnownRendition {
  std::uint64_t bytes = 0;  // 0: none
  std::uint8_t keep = 0, set = 0;
};
constexpr int kKnownRenditions = 256;

struct AnsiDriver {
  AnsiParser parser;
  TextScreen screen;
  std::array<KnownRendition, kKnownRenditions> known{};
};

void AnsiWrite(AnsiDriver& driver, std::string_view bytes);
// Writes bytes until, after one of them, the cursor is below `row` (1-based);
// answers how many were written.
std::size_t AnsiWriteAbove(AnsiDriver& driver, std::string_view bytes, int row);
void AnsiPut(AnsiDriver& driver, std::uint8_t byte);
// Writes bytes with the text scrolling in rows 1 to `bottom` (1-based), as
// Console::WriteScrolling does.
void AnsiWriteScrolling(AnsiDriver& driver, std::string_view bytes, int bottom);

// The CRT-style operations, on the same cells and cursor.
void ScreenClear(TextScreen& screen);
void ScreenClearToEol(TextScreen& screen);
void ScreenScrollUp(TextScreen& screen);
// Rows 1 to `bottom` move up one; the characters of row `bottom` are blanked,
// its colours stay.
void ScreenScrollRowsUp(TextScreen& screen, int bottom);

// The printable text of bytes with every sequence taken out; CR, LF and TAB
// stay, other control bytes go.
std::string AnsiStripped(std::string_view bytes);

}  // namespace platform
