// The text screen under the console device: 80 x 25 cells (character,
// attribute), the cursor, the current colour, and what text does to them:
// glyphs that wrap at column 80, the control bytes that act, scrolling at row
// 25, and the scrolling that keeps the rows below a window (the status bar)
// where they are.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/console/console.h"

namespace platform {

constexpr std::size_t kScreenRowBytes = kScreenColumns * 2;

struct TextScreen {
  std::array<std::uint8_t, kVideoBytes> cells;
  int column = 0;  // 0-based cursor
  int row = 0;
  std::uint8_t attribute = 0x07;
  int savedColumn = 0;
  int savedRow = 0;
  unsigned bells = 0;  // BELs written, for the presenter to ring

  TextScreen();
  std::span<std::uint8_t, kVideoBytes> Cells() { return cells; }
  std::span<const std::uint8_t, kVideoBytes> Cells() const { return cells; }
};

// A glyph at the cursor in the current colour; past column 80 the cursor
// goes to the next line.
void ScreenPutGlyph(TextScreen& screen, std::uint8_t glyph);
// CR, LF, BS, TAB and BEL.
void ScreenControl(TextScreen& screen, std::uint8_t byte);
// Blanks cells `from` up to `to` (indexes, `to` exclusive) in the current colour.
void ScreenBlank(TextScreen& screen, int from, int to);

// The CRT-style operations, on the same cells and cursor.
void ScreenClear(TextScreen& screen);
void ScreenClearToEol(TextScreen& screen);
void ScreenScrollUp(TextScreen& screen);
// Rows 1 to `bottom` move up one; the characters of row `bottom` are blanked,
// its colours stay.
void ScreenScrollRowsUp(TextScreen& screen, int bottom);

// The rows from the first that holds a character other than a blank down to
// the cursor's, each without its trailing blanks and ended by CR LF, as
// UTF-8 with every byte shown as its code page 437 glyph.
std::string ScreenText(const TextScreen& screen);

}  // namespace platform
