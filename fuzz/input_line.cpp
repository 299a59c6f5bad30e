// Fuzz target: line input. Whatever keys arrive, each line the door gets is
// at most one character longer than the maximum (the character that made it
// wrap), and the word carried to the next line fits on it.
//
// Input: byte 0 bit 0 takes any character, bit 1 a remote caller; byte 1 the
// maximum, byte 2 the tab width, byte 3 the colour; the rest is typed, then
// Return. Lines are read for as long as keys are left, the way a message is
// entered.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/bbs/door_context.h"
#include "kit/io/input.h"
#include "tests/fakes/fakes.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::Require;

// One fake minute per idle pass: an extended-key prefix that swallows the
// final Return leaves a wait that the watchdogs end in a few passes.
constexpr int kSliceHundredths = 6000;
constexpr std::uint8_t kUsualMaximum = 77;
constexpr int kMostLines = 64;

std::uint8_t Byte(const std::uint8_t* data, std::size_t size, std::size_t at) {
  return at < size ? data[at] : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fakes::FakePlatform platform;
  std::uint8_t head = Byte(data, size, 0);
  std::uint8_t maximum = Byte(data, size, 1);
  std::uint8_t tabWidth = Byte(data, size, 2);
  std::uint8_t color = Byte(data, size, 3);
  kit::Kit.AnyCharInput = (head & 1) != 0;
  if (head & 2) platform.Remote();
  platform.clock.sliceHundredths = kSliceHundredths;

  std::size_t start = size < 4 ? size : 4;
  platform.keyboard.Type(std::string(reinterpret_cast<const char*>(data + start), size - start));
  platform.keyboard.Type("\r");

  std::size_t longest = (maximum == 0 ? kUsualMaximum : maximum) + 1u;
  if (longest > kit::Str::Capacity()) longest = kit::Str::Capacity();

  int code = fakes::HaltCode([&] {
    for (int n = 0; n < kMostLines && !platform.keyboard.keys.empty(); ++n) {
      kit::Str line;
      kit::InputLine(line, maximum, tabWidth, color);
      Require(line.size() <= longest);
      Require(kit::Kit.WrapCarry.size() < longest);
    }
  });

  Require(code == -1 || code == 2 || code == 3);
  return 0;
}
