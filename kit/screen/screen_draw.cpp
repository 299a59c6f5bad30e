// Drawing straight into the text screen's cells: 80 x 25 cells of two bytes
// (character, attribute), row by row, at VideoSegment:VideoOffset. Nothing
// here moves the cursor. On a colour adapter that shows snow, every single
// cell access waits for a retrace on the status port 3DAh first; there are no
// interrupts to hold off here, so the wait is the whole of it.
#include "kit/screen/screen_draw.h"

#include <cstring>
#include <new>

#include "kit/screen/video_detect.h"
#include "platform/console/console.h"

namespace kit {

namespace {

constexpr std::uint16_t kStatusPort = 0x3DA;
constexpr std::uint8_t kVerticalRetrace = 0x08;
constexpr std::uint8_t kHorizontalRetrace = 0x01;
constexpr std::size_t kRowBytes = platform::kScreenColumns * 2;

// Wait for a moment when touching the cells cannot disturb the picture: a
// vertical retrace, or the start of the next horizontal one.
void WaitForRetrace() {
  if (!Video.SnowCheck) return;

  for (;;) {
    std::uint8_t status = platform::ReadPort(kStatusPort);
    if (status & kVerticalRetrace) return;
    if (!(status & kHorizontalRetrace)) break;
  }
  while (!(platform::ReadPort(kStatusPort) & kHorizontalRetrace)) {
  }
}

// The cell's first byte, or nullptr when it lies outside the screen: no
// caller is meant to go there, and the door must not write past the cells.
std::uint8_t* CellAt(std::size_t offset) {
  if (offset + 2 > platform::kVideoBytes) return nullptr;
  std::uint8_t* screen = platform::VideoMemory(Video.VideoSegment, Video.VideoOffset);
  return screen ? screen + offset : nullptr;
}

std::size_t CellOffset(std::uint8_t column, std::uint8_t row) {
  return (static_cast<std::size_t>(row) - 1) * kRowBytes +
         (static_cast<std::size_t>(column) - 1) * 2;
}

void StoreCell(std::size_t offset, std::uint8_t character, std::uint8_t attribute) {
  WaitForRetrace();
  if (std::uint8_t* cell = CellAt(offset)) cell[0] = character, cell[1] = attribute;
}

void StoreCharacter(std::size_t offset, std::uint8_t character) {
  WaitForRetrace();
  if (std::uint8_t* cell = CellAt(offset)) cell[0] = character;
}

void LoadCell(std::size_t offset, std::uint8_t* into) {
  WaitForRetrace();
  if (std::uint8_t* cell = CellAt(offset)) into[0] = cell[0], into[1] = cell[1];
}

// The bytes of `cells` cells from `offset` that lie on the screen. Without
// snow there is nothing to wait for, so a block row moves in one copy rather
// than cell by cell: scrolling the text above the status bar happens at every
// line of a display file.
std::size_t BytesOnScreen(std::size_t offset, std::size_t cells) {
  if (offset >= platform::kVideoBytes) return 0;
  std::size_t room = (platform::kVideoBytes - offset) / 2 * 2;
  return cells * 2 < room ? cells * 2 : room;
}

// Without snow a block that lies on the screen at both places moves row by
// row in place, in the order that reads every row before it is overwritten.
// Answers false when it is not such a move.
bool MoveOnScreen(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                  std::uint8_t toColumn, std::uint8_t toRow) {
  int width = x2 - x1 + 1, height = y2 - y1 + 1;
  bool onScreen = x1 >= 1 && y1 >= 1 && width >= 1 && height >= 1 && x2 <= platform::kScreenColumns &&
                  y2 <= platform::kScreenRows && toColumn >= 1 && toRow >= 1 &&
                  toColumn + width - 1 <= platform::kScreenColumns && toRow + height - 1 <= platform::kScreenRows;
  std::uint8_t* cells = onScreen && !Video.SnowCheck ? CellAt(0) : nullptr;
  if (!cells) return false;

  // Whole rows lie back to back: one move.
  if (width == platform::kScreenColumns) {
    std::memmove(cells + CellOffset(1, toRow), cells + CellOffset(1, y1), static_cast<std::size_t>(height) * kRowBytes);
    return true;
  }

  for (int n = 0; n < height; ++n) {
    int row = toRow <= y1 ? n : height - 1 - n;
    std::memmove(cells + CellOffset(toColumn, static_cast<std::uint8_t>(toRow + row)),
                 cells + CellOffset(x1, static_cast<std::uint8_t>(y1 + row)), static_cast<std::size_t>(width) * 2);
  }
  return true;
}

}  // namespace

std::uint8_t MakeAttribute(std::uint8_t foreground, std::uint8_t background) {
  return static_cast<std::uint8_t>(background * 16 + foreground);
}

void WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t attribute,
             std::string_view text) {
  std::size_t offset = CellOffset(column, row);
  for (char c : text) {
    StoreCell(offset, static_cast<std::uint8_t>(c), attribute);
    offset += 2;
  }
}

void WriteCharsAt(std::uint8_t column, std::uint8_t row, std::string_view text) {
  std::size_t offset = CellOffset(column, row);
  std::uint8_t* cells = Video.SnowCheck ? nullptr : CellAt(0);
  if (cells) {
    // As many as lie on the screen, counted once: the blank row of every
    // scroll above the status bar comes through here.
    std::size_t count = BytesOnScreen(offset, text.size()) / 2;
    std::uint8_t* cell = cells + offset;
    for (std::size_t i = 0; i < count; ++i) cell[2 * i] = static_cast<std::uint8_t>(text[i]);
    return;
  }

  for (char c : text) {
    StoreCharacter(offset, static_cast<std::uint8_t>(c));
    offset += 2;
  }
}

void FillBlock(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
               std::uint8_t foreground, std::uint8_t background) {
  std::uint8_t attribute = MakeAttribute(foreground, background);
  Str blanks = CharRun(static_cast<std::uint8_t>(x2 - x1 + 1), ' ');

  for (unsigned row = y1; row <= y2; ++row)
    WriteAt(x1, static_cast<std::uint8_t>(row), attribute, blanks);
}

void SaveBlock(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
               BlockBuffer& buffer) {
  if (y1 > y2 || x1 > x2) return;
  std::size_t width = x2 - x1 + 1u;
  buffer.resize(width * (y2 - y1 + 1u) * 2);

  std::uint8_t* into = buffer.data();
  for (unsigned row = y1; row <= y2; ++row) {
    std::size_t offset = CellOffset(x1, static_cast<std::uint8_t>(row));
    if (!Video.SnowCheck) {
      if (std::uint8_t* cells = CellAt(0)) std::memcpy(into, cells + offset, BytesOnScreen(offset, width));
      into += width * 2;
      continue;
    }
    for (std::size_t i = 0; i < width; ++i, offset += 2, into += 2) LoadCell(offset, into);
  }
}

void RestoreBlock(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                  const BlockBuffer& buffer) {
  if (y1 > y2 || x1 > x2) return;
  std::size_t width = x2 - x1 + 1u;
  if (buffer.size() < width * (y2 - y1 + 1u) * 2) return;

  const std::uint8_t* from = buffer.data();
  for (unsigned row = y1; row <= y2; ++row) {
    std::size_t offset = CellOffset(x1, static_cast<std::uint8_t>(row));
    if (!Video.SnowCheck) {
      if (std::uint8_t* cells = CellAt(0)) std::memcpy(cells + offset, from, BytesOnScreen(offset, width));
      from += width * 2;
      continue;
    }
    for (std::size_t i = 0; i < width; ++i, offset += 2, from += 2)
      StoreCell(offset, from[0], from[1]);
  }
}

// Through a copy, so that a move onto an overlapping place is still right.
// Without memory for the copy nothing moves.
void MoveBlock(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
               std::uint8_t toColumn, std::uint8_t toRow) {
  if (MoveOnScreen(x1, y1, x2, y2, toColumn, toRow)) return;

  auto size = static_cast<std::uint16_t>((x2 - x1 + 1) * (y2 - y1 + 1) * 2);

  BlockBuffer buffer;
  try {
    buffer.reserve(size);
  } catch (const std::bad_alloc&) {
    return;
  }

  SaveBlock(x1, y1, x2, y2, buffer);
  RestoreBlock(toColumn, toRow, static_cast<std::uint8_t>(toColumn + x2 - x1),
               static_cast<std::uint8_t>(toRow + y2 - y1), buffer);
}

void ScrollBlockUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
  MoveBlock(x1, static_cast<std::uint8_t>(y1 + 1), x2, y2, x1, y1);

  // Once per line of a display file: blanks without building a text.
  static constexpr char kBlanks[platform::kScreenColumns + 1] =
      "                                                                                ";
  auto width = static_cast<std::uint8_t>(x2 - x1 + 1);
  WriteCharsAt(x1, y2, std::string_view(kBlanks, width > platform::kScreenColumns ? 1 : width));
}

Str CharRun(std::uint8_t count, char c) {
  if (count > 80) count = 1;
  char run[80];
  std::memset(run, c, count);
  return std::string_view(run, count);
}

}  // namespace kit
