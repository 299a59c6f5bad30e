#include "platform/console/text_screen.h"

#include <algorithm>
#include <cstring>

#include "platform/console/cp437.h"
#include "platform/control_bytes.h"

namespace platform {

namespace {

constexpr std::uint8_t kBlank = ' ';

void LineFeed(TextScreen& s) {
  if (s.row + 1 < kScreenRows) {
    ++s.row;
  } else {
    ScreenScrollUp(s);
  }
}

// Blank, NUL and 255 all look empty on a PC screen.
bool LooksBlank(std::uint8_t glyph) { return glyph == kBlank || glyph == 0 || glyph == 0xFF; }

}  // namespace

TextScreen::TextScreen() {
  for (std::size_t i = 0; i < kVideoBytes; i += 2) cells[i] = kBlank, cells[i + 1] = 0x07;
}

void ScreenPutGlyph(TextScreen& s, std::uint8_t glyph) {
  std::size_t i = static_cast<std::size_t>(s.row * kScreenColumns + s.column) * 2;
  s.cells[i] = glyph;
  s.cells[i + 1] = s.attribute;
  if (++s.column == kScreenColumns) {
    s.column = 0;
    LineFeed(s);
  }
}

void ScreenControl(TextScreen& s, std::uint8_t b) {
  switch (b) {
    case kCr: s.column = 0; break;
    case kLf: LineFeed(s); break;
    case kBs: s.column = std::max(s.column - 1, 0); break;
    case kTab: s.column = std::min((s.column / 8 + 1) * 8, kScreenColumns - 1); break;
    case kBel: ++s.bells; break;
    default: break;
  }
}

void ScreenBlank(TextScreen& s, int from, int to) {
  for (int i = from; i < to; ++i) {
    s.cells[static_cast<std::size_t>(i) * 2] = kBlank;
    s.cells[static_cast<std::size_t>(i) * 2 + 1] = s.attribute;
  }
}

void ScreenClear(TextScreen& s) {
  ScreenBlank(s, 0, kScreenColumns * kScreenRows);
  s.column = 0;
  s.row = 0;
}

void ScreenClearToEol(TextScreen& s) {
  ScreenBlank(s, s.row * kScreenColumns + s.column, (s.row + 1) * kScreenColumns);
}

void ScreenScrollUp(TextScreen& s) {
  std::memmove(s.cells.data(), s.cells.data() + kScreenRowBytes, kVideoBytes - kScreenRowBytes);
  ScreenBlank(s, (kScreenRows - 1) * kScreenColumns, kScreenRows * kScreenColumns);
}

void ScreenScrollRowsUp(TextScreen& s, int bottom) {
  bottom = std::clamp(bottom, 1, kScreenRows);
  std::uint8_t* last = s.cells.data() + static_cast<std::size_t>(bottom - 1) * kScreenRowBytes;
  std::memmove(s.cells.data(), s.cells.data() + kScreenRowBytes, static_cast<std::size_t>(bottom - 1) * kScreenRowBytes);
  for (std::size_t at = 0; at < kScreenRowBytes; at += 2) last[at] = kBlank;
}

std::string ScreenText(const TextScreen& s) {
  auto glyph = [&s](int row, int column) { return s.cells[static_cast<std::size_t>(row * kScreenColumns + column) * 2]; };
  int first = 0;
  for (; first <= s.row; ++first) {
    bool blank = true;
    for (int c = 0; c < kScreenColumns && blank; ++c) blank = LooksBlank(glyph(first, c));
    if (!blank) break;
  }

  std::string text;
  for (int row = first; row <= s.row; ++row) {
    int end = kScreenColumns;
    while (end > 0 && LooksBlank(glyph(row, end - 1))) --end;
    std::string glyphs;
    for (int c = 0; c < end; ++c) glyphs += static_cast<char>(glyph(row, c));
    text += Cp437ToUtf8(glyphs) + "\r\n";
  }
  return text;
}

}  // namespace platform
