#include "app/color_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string S(std::string_view v) { return std::string(v); }

TEST(ColorCodes, AnsiAndAvatarCodes) {
  struct Case {
    int fg, bg;
    const char* ansi;
    int attribute;
  } cases[] = {
      {7, 0, "\x1b[40;37m", 7},
      {14, 1, "\x1b[44;1;33m", 30},
      {8, 0, "\x1b[40;1;30m", 8},
      {4, 4, "\x1b[40;37m", 7},     // invisible: light grey on black instead
      {10, 9, "\x1b[44;1;32m", 26}, // the blink bit of the background is dropped
      {15, 15, "\x1b[47;1;37m", 0x7F},
      {0, 8, "\x1b[40;37m", 7},     // background 8 becomes 0, the same as the text
      {9, 1, "\x1b[44;1;34m", 0x19},
      {6, 3, "\x1b[46;33m", 0x36},
      {13, 5, "\x1b[45;1;35m", 0x5D},
  };
  for (const Case& c : cases) {
    auto fg = static_cast<std::uint8_t>(c.fg), bg = static_cast<std::uint8_t>(c.bg);
    EXPECT_EQ(S(app::ColorCode(fg, bg, app::kAnsi)), c.ansi) << c.fg << " on " << c.bg;
    std::string avatar = {'\x16', '\x01', static_cast<char>(c.attribute)};
    EXPECT_EQ(S(app::ColorCode(fg, bg, app::kAvatar)), avatar) << c.fg << " on " << c.bg;
  }
}

TEST(ColorCodes, PlainFilesGetNoCodes) {
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < 16; ++bg)
      EXPECT_EQ(S(app::ColorCode(static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg),
                                 app::kPlain)),
                "");
  EXPECT_EQ(S(app::ClearCode(app::kPlain)), "");
}

TEST(ColorCodes, ClearCodes) {
  EXPECT_EQ(S(app::ClearCode(app::kAnsi)), "\x1b[2J");
  EXPECT_EQ(S(app::ClearCode(app::kAvatar)), "\f");
}

}  // namespace
