// The presenter paints the console's cells onto the sysop's terminal: the
// alternate screen, code page 437 as UTF-8, the 16 PC colours and blink, the
// cursor. A paint is the difference between what the terminal shows and the
// cells now, worked out by a pure function so it can be checked byte by byte.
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
// changed. Makes no assumption about the terminal's colour or cursor.
std::string PaintDiff(const Frame* shown, const Frame& now);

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

  static constexpr std::chrono::milliseconds kPaintInterval{15};

  int fd;
  bool entered = false;
  bool left = false;
  bool broken = false;
  bool known = false;  // `shown` is what the terminal shows
  Frame shown;
  unsigned bellsRung = 0;
  std::chrono::steady_clock::time_point lastPaint{};
};

}  // namespace platform
