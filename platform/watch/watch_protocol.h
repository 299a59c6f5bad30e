// What goes over a watch socket. The door sends whole screens, each a tag
// and the cells with the cursor; a watcher that falls behind skips to the
// newest screen, so every message it gets is a whole screen. The watcher
// sends the sysop's keys as the PC keyboard gives them (a zero, then the scan
// code), of which the door takes the status bar's and the local copy's only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console/console.h"

namespace platform {

constexpr char kWatchScreen = 'S';
// Sent instead of any screen to a watcher that may not see this call, and
// to one more than the door takes.
constexpr char kWatchRefused = 'R';
constexpr char kWatchFull = 'F';
constexpr std::size_t kMostWatchers = 16;
// Tag, column, row (0-based), then the cells.
constexpr std::size_t kWatchScreenBytes = 3 + kVideoBytes;

// F1..F10 and Alt-D: the keys a watcher may press on the door.
constexpr bool IsSysopScanCode(std::uint8_t scan) { return (scan >= 59 && scan <= 68) || scan == 32; }

}  // namespace platform
