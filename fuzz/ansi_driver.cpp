// Fuzz target: the console device's ANSI driver. Whatever a caller or a
// display file sends:
// - a write ends in the same cells, cursor, colour and parser state as the
//   same bytes put one at a time, which take none of the driver's quick
//   stretches (glyph runs, plain sequences); so does a write that scrolls
//   above the status bar, against the scroll after each byte;
// - the screen is the same however the bytes were cut into writes: the
//   driver resumes a sequence across writes;
// - the cursor stays on the 80 x 25 screen and the parser's state bounded.
//
// Input: byte 0 gives the number of cuts (0-7), the next bytes the cut
// positions; the rest is the byte stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/console/ansi_driver.h"

namespace {

using fuzz::Require;
using fuzz::Split;
using fuzz::TakeSplit;
using platform::AnsiDriver;

constexpr int kStatusBarTop = 24;

void RequireOnScreen(const AnsiDriver& d) {
  Require(d.screen.column >= 0 && d.screen.column < 80);
  Require(d.screen.row >= 0 && d.screen.row < 25);
  Require(d.screen.savedColumn >= 0 && d.screen.savedColumn < 80);
  Require(d.screen.savedRow >= 0 && d.screen.savedRow < 25);
  // One past the table means parameters were dropped; it must go no further.
  Require(d.parser.count <= platform::kMaxAnsiParams + 1);
}

void RequireSame(const AnsiDriver& a, const AnsiDriver& b) {
  Require(a.screen.cells == b.screen.cells);
  Require(a.screen.column == b.screen.column);
  Require(a.screen.row == b.screen.row);
  Require(a.screen.attribute == b.screen.attribute);
  Require(a.screen.savedColumn == b.screen.savedColumn);
  Require(a.screen.savedRow == b.screen.savedRow);
  Require(a.screen.bells == b.screen.bells);
  Require(a.parser.phase == b.parser.phase);
  Require(a.parser.count == b.parser.count);
  Require(a.parser.params == b.parser.params);
  Require(a.parser.digits == b.parser.digits);
  Require(a.parser.foreign == b.parser.foreign);
  Require(a.parser.quoted == b.parser.quoted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Split split = TakeSplit(data, size);

  auto whole = std::make_unique<AnsiDriver>();
  platform::AnsiWrite(*whole, split.stream);
  RequireOnScreen(*whole);

  auto bytewise = std::make_unique<AnsiDriver>();
  for (char c : split.stream) platform::AnsiPut(*bytewise, static_cast<std::uint8_t>(c));
  RequireSame(*whole, *bytewise);

  auto scrolled = std::make_unique<AnsiDriver>();
  platform::AnsiWriteScrolling(*scrolled, split.stream, kStatusBarTop - 1);
  RequireOnScreen(*scrolled);
  auto scrolledBytewise = std::make_unique<AnsiDriver>();
  for (char c : split.stream) {
    platform::AnsiPut(*scrolledBytewise, static_cast<std::uint8_t>(c));
    if (scrolledBytewise->screen.row >= kStatusBarTop - 1) {
      platform::ScreenScrollRowsUp(scrolledBytewise->screen, kStatusBarTop - 1);
      scrolledBytewise->screen.row = kStatusBarTop - 2;
    }
  }
  RequireSame(*scrolled, *scrolledBytewise);

  auto pieces = std::make_unique<AnsiDriver>();
  std::size_t from = 0;
  for (std::size_t cut : split.cuts) {
    platform::AnsiWrite(*pieces, split.stream.substr(from, cut - from));
    RequireOnScreen(*pieces);
    from = cut;
  }
  platform::AnsiWrite(*pieces, split.stream.substr(from));
  RequireSame(*whole, *pieces);
  return 0;
}
