// The vector searches against a byte at a time: every length around the
// vectors' widths, the byte sought at every place, and the limits at the ends.
#include "platform/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::size_t SlowFirstBelowOrEither(const std::string& s, std::uint8_t limit, char a, char b) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) < limit || s[i] == a || s[i] == b) return i;
  return s.size();
}

TEST(ByteScan, FirstBelowOrEitherFindsWhatAByteAtATimeFinds) {
  for (std::size_t size = 0; size <= 70; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      for (unsigned char found : {0x00, 0x17, 0x4A, 0x6A, 0x7F, 0x80, 0xFE}) {
        std::string s(size, '\xFF');
        for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(0x18 + (i * 37) % 0xE7);
        if (at < size) s[at] = static_cast<char>(found);
        for (unsigned limit : {0u, 1u, 0x18u, 0x80u, 0xFFu}) {
          auto l = static_cast<std::uint8_t>(limit);
          EXPECT_EQ(platform::FirstBelowOrEither(s.data(), s.size(), l, 'J', 'j'), SlowFirstBelowOrEither(s, l, 'J', 'j'))
              << "size " << size << ", byte " << int(found) << " at " << at << ", limit " << limit;
        }
      }
    }
  }
}

TEST(ByteScan, FirstOfThreeFindsTheFirstOfAny) {
  for (std::size_t size = 0; size <= 70; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      for (char which : {'\r', '\n', '\x1a'}) {
        std::string s(size, 'x');
        if (at < size) s[at] = which;
        if (at + 5 < size) s[at + 5] = '\n';
        EXPECT_EQ(platform::FirstOfThree(s.data(), s.size(), '\r', '\n', '\x1a'), at) << "size " << size << " at " << at;
      }
    }
  }
}

}  // namespace
