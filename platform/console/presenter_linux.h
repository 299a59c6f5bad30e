// The presenter paints the console's cells onto the sysop's terminal: the
// alternate screen, code page 437 as UTF-8, the 16 PC colours and blink, the
// cursor. A paint is the difference between what the terminal shows and the
// cells now, worked out by a pure function so it can be checked byte by byte.
// A terminal of fewer than 25 rows shows the two status bar rows at its
// bottom and, above them, the rows of the door's 23 that hold the cursor; one
// of fewer than 80 columns is cut on the right; a larger one shows the screen
// in its top left corner.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/ansi_driver.h"
#include "platform/console/console.h"

namespace platform {

struct Frame {
  std::array<std::uint8_t, kVideoBytes> cells{};
  int column = 0;  // 0-based cursor
  int row = 0;
};

// The select-graphic-rendition sequence of a PC attribute: bright colours
// as 90-97 (bold would change the font in many terminals), blink as 5.
std::string AttributeSgr(std::uint8_t attribute);

// The bytes that take a terminal showing `shown` (nullptr: unknown, paint
// every cell) to `now`, cursor hidden while painting; empty when nothing
// changed. Makes no assumption about the terminal's colour or cursor. Only
// the first `rows` rows and `columns` columns are painted.
std::string PaintDiff(const Frame* shown, const Frame& now, int rows = kScreenRows,
                      int columns = kScreenColumns);

// The terminal's size in rows and columns.
struct TerminalSize {
  int rows = kScreenRows;
  int columns = kScreenColumns;
  bool operator==(const TerminalSize&) const = default;
};

// The size of the terminal on fd; 80 x 25 when it says none.
TerminalSize AskTerminalSize(int fd);

// What a terminal of `size` shows of the door's screen `door`: its rows
// from the top, the cursor where it lands among them. `top` is the first of
// the door's rows above the status bar that a short terminal shows; it moves
// only as far as the cursor needs, so the view does not jump about.
Frame Project(const Frame& door, TerminalSize size, int& top);

// Writes all of bytes to fd; false when the descriptor is gone or broken.
bool WriteAll(int fd, std::string_view bytes);

// The bytes that give the terminal back after the alternate screen.
extern const std::string_view kLeaveTerminal;

struct Presenter {
  explicit Presenter(int fd) : fd(fd) {}

  // Paints the changes at once.
  void Paint(const TextScreen& screen);
  // Paints when the last paint is at least kPaintInterval old.
  void PaintSoon(const TextScreen& screen);
  // Leaves the alternate screen; no paint after this.
  void Leave();
  // Asks the terminal's size again; when it changed, the next paint clears
  // the terminal and paints every cell. True when it changed.
  bool Measure();

  static constexpr std::chrono::milliseconds kPaintInterval{15};

  int fd;
  bool entered = false;
  bool left = false;
  bool broken = false;
  bool known = false;  // `shown` is what the terminal shows
  Frame shown;
  TerminalSize size;
  bool measured = false;
  int top = 0;  // the first door row shown above the bar on a short terminal
  unsigned bellsRung = 0;
  std::chrono::steady_clock::time_point lastPaint{};
};

}  // namespace platform
