// Fuzz target: the console device's ANSI driver. Whatever a caller or a
// display file sends, the cursor stays on the 80 x 25 screen, the parser's
// state stays bounded, and the screen is the same however the bytes were cut
// into writes: the driver resumes a sequence across writes.
//
// Input: byte 0 gives the number of cuts (0-7), the next bytes the cut
// positions; the rest is the byte stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/console/ansi_driver.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::Require;
using fuzz::Split;
using fuzz::TakeSplit;
using platform::AnsiDriver;


void RequireOnScreen(const AnsiDriver& d) {
  Require(d.screen.column >= 0 && d.screen.column < 80);
  Require(d.screen.row >= 0 && d.screen.row < 25);
  Require(d.screen.savedColumn >= 0 && d.screen.savedColumn < 80);
  Require(d.screen.savedRow >= 0 && d.screen.savedRow < 25);
  // One past the table means parameters were dropped; it must go no further.
  Require(d.parser.count <= platform::kMaxAnsiParams + 1);
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Split split = TakeSplit(data, size);

  auto whole = std::make_unique<AnsiDriver>();
  platform::AnsiWrite(*whole, split.stream);
  RequireOnScreen(*whole);

  auto pieces = std::make_unique<AnsiDriver>();
  std::size_t from = 0;
  for (std::size_t cut : split.cuts) {
    platform::AnsiWrite(*pieces, split.stream.substr(from, cut - from));
    RequireOnScreen(*pieces);
    from = cut;
  }
  platform::AnsiWrite(*pieces, split.stream.substr(from));
  RequireOnScreen(*pieces);

  Require(std::ranges::equal(whole->screen.Cells(), pieces->screen.Cells()));
  Require(whole->screen.column == pieces->screen.column);
  Require(whole->screen.row == pieces->screen.row);
  Require(whole->screen.attribute == pieces->screen.attribute);
  Require(whole->screen.bells == pieces->screen.bells);
  Require(whole->parser.phase == pieces->parser.phase);
  return 0;
}
