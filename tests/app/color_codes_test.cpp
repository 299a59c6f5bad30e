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

// A BBS showing the ANSI file to a terminal that does not home on a clear
// draws it from the top all the same.
TEST(ColorCodes, ClearCodes) {
  EXPECT_EQ(S(app::ClearCode(app::kAnsi)), "\x1b[2J\x1b[H");
  EXPECT_EQ(S(app::ClearCode(app::kAvatar)), "\f");
}

// Colour codes typed into a message, in each file's form. The colour runs on
// from code to code and from line to line, as it does on an ANSI terminal.
TEST(ColorCodes, TypedColourCodesInEachFilesForm) {
  auto avatar = [](int attribute) { return std::string{'\x16', '\x01', static_cast<char>(attribute)}; };
  struct Case {
    const char* what;
    std::string text, plain, avatar;
    int startFg;
  } cases[] = {
      {"red on blue, bright", "\x1b[44;1;31mHi", "Hi", avatar(0x1C) + "Hi", 7},
      {"a dark colour after a bright start keeps it bright", "\x1b[32mx", "x", avatar(0x0A) + "x", 15},
      {"reset, then blink", "a\x1b[0mb\x1b[5;47mc", "abc", "a" + avatar(0x07) + "b" + avatar(0xF7) + "c", 14},
      {"an empty code resets", "\x1b[mz", "z", avatar(0x07) + "z", 12},
      {"bright colours of the aixterm kind", "\x1b[93;104mq", "q", avatar(0x1E) + "q", 7},
      {"256 colours leave the colour, their numbers skipped", "\x1b[38;5;1;31mr", "r", avatar(0x04) + "r", 7},
      {"not a colour code: left to the line", "\x1b[5", "\x1b[5", "\x1b[5", 7},
  };
  for (const Case& c : cases) {
    for (std::uint8_t kind : {app::kAnsi, app::kPlain, app::kAvatar}) {
      app::TextColour colour = app::StartColour(static_cast<std::uint8_t>(c.startFg), 0);
      std::string want = kind == app::kAnsi ? c.text : kind == app::kPlain ? c.plain : c.avatar;
      EXPECT_EQ(S(app::InKind(c.text, kind, colour)), want) << c.what << ", kind " << int(kind);
    }
  }

  // The next line goes on in the colour the last one left.
  app::TextColour colour = app::StartColour(7, 0);
  app::InKind("\x1b[1;36mfirst", app::kAvatar, colour);
  EXPECT_EQ(S(app::InKind("\x1b[41mnext", app::kAvatar, colour)), avatar(0x4B) + "next");
}

}  // namespace
