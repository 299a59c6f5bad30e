#include "app/text_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/fakes.h"

namespace {

using app::FormatTimePicture;
using app::ParseNumber;

std::string S(std::string_view v) { return std::string(v); }

TEST(TextUtils, UpCase437FollowsTheCodePage) {
  struct Case {
    int in, out;
  } cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'{', '{'}, {'`', '`'},
      {132, 142},  // a umlaut has a capital
      {131, 'A'},  // a circumflex has none and loses its accent
      {129, 154}, {130, 144}, {135, 128}, {145, 146}, {148, 153}, {164, 165},
      {152, 'Y'}, {160, 'A'}, {166, 'A'}, {167, 'O'},
      {128, 128}, {142, 142}, {159, 159}, {168, 168}, {225, 225}, {255, 255}, {0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::UpCase437(static_cast<std::uint8_t>(c.in)), c.out) << "character " << c.in;
}

TEST(TextUtils, LowCase437UndoesEveryCapitalPair) {
  for (int c : {128, 142, 143, 144, 146, 153, 154, 165}) {
    std::uint8_t small = app::LowCase437(static_cast<std::uint8_t>(c));
    EXPECT_NE(small, c);
    EXPECT_EQ(app::UpCase437(small), c) << "character " << c;
  }
  EXPECT_EQ(app::LowCase437('Q'), 'q');
  for (int c : {int{'q'}, int{'@'}, int{'['}, 127, 141, 155, 166, 225})
    EXPECT_EQ(app::LowCase437(static_cast<std::uint8_t>(c)), c) << "character " << c;
}

TEST(TextUtils, UpperCase437KeepsTheLength) {
  EXPECT_EQ(S(app::UpperCase437("m\x81ller")), "M\x9aLLER");
  EXPECT_EQ(S(app::UpperCase437("")), "");
  EXPECT_EQ(S(app::UpperCase437("none")), "NONE");
}

TEST(TextUtils, RepeatAndCentre) {
  EXPECT_EQ(S(app::RepeatChar('-', 79)), std::string(79, '-'));
  EXPECT_EQ(S(app::RepeatChar('-', 0)), "");
  EXPECT_EQ(S(app::RepeatChar('x', 255)).size(), 255u);

  struct Case {
    const char* text;
    char fill;
    int width;
    const char* out;
  } cases[] = {
      {"abc", ' ', 8, "  abc   "},  // the right margin takes the odd character
      {"abc", '*', 7, "**abc**"},
      {"abc", ' ', 3, "abc"},
      {"abc", ' ', 2, "abc"},  // never cut
      {"abc", ' ', 0, "abc"},
      {"", '=', 4, "===="},
  };
  for (const Case& c : cases)
    EXPECT_EQ(S(app::PadCenter(c.text, c.fill, static_cast<std::uint8_t>(c.width))), c.out)
        << c.text << " in " << c.width;
  EXPECT_EQ(S(app::CenterText("ab", 5)), " ab  ");
}

TEST(TextUtils, NumberText) {
  EXPECT_EQ(S(app::NumberText(-5)), "-5");
  EXPECT_EQ(S(app::NumberText(0)), "0");
  EXPECT_EQ(S(app::NumberText(65535)), "65535");
  EXPECT_EQ(S(app::NumberText(INT32_MIN)), "-2147483648");
  EXPECT_EQ(S(app::NumberText(INT32_MAX)), "2147483647");
}

TEST(TextUtils, ShownTextGivesControlBytesStandInsAndKeepsToItsLength) {
  struct Case {
    std::string text;
    std::size_t longest;
    std::string shown;
  } cases[] = {
      {"\x1b[2J\x1b[6n", 255, "^[[2J^[[6n"},
      {std::string("a\0b\r\nc\x1a\x7f", 8), 255, "a^@b^M^Jc^Z^?"},
      {"Gr\x81\xE1" "e \xFE \xFF", 255, "Gr\x81\xE1" "e \xFE \xFF"},  // code page 437 is text
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghijk", 10, "abcdefg..."},
      {"abcdef\x1b", 8, "abcdef^["},
      {"abcde\x1bxyz", 9, "abcde..."},  // a stand-in is never cut in two
      {std::string(300, 'x'), 1000, std::string(252, 'x') + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(S(app::ShownText(c.text, c.longest)), c.shown) << c.text;
}

TEST(TextUtils, ParseNumberAcceptsTheSysopsForms) {
  struct Case {
    const char* text;
    std::uint16_t value;
    std::int32_t full;
  } cases[] = {
      {"12", 12, 12},
      {"12   ", 12, 12},
      {"   12", 12, 12},
      {"+7", 7, 7},
      {"-3", 0xFFFD, -3},
      {"$1F", 31, 31},
      {"$1f", 31, 31},
      {"-$10", 0xFFF0, -16},
      {"0", 0, 0},
      {"65536", 0, 65536},
      {"70000", 70000 - 65536, 70000},
      {"2147483647", 0xFFFF, INT32_MAX},
      {"-2147483648", 0, INT32_MIN},
      {"$FFFFFFFF", 0xFFFF, -1},
  };
  for (const Case& c : cases) {
    app::ParsedNumber n = ParseNumber(c.text);
    EXPECT_TRUE(n.ok) << c.text;
    EXPECT_EQ(n.value, c.value) << c.text;
    EXPECT_EQ(n.full, c.full) << c.text;
  }
}

TEST(TextUtils, ParseNumberFailsWhereReadingStopped) {
  struct Case {
    const char* text;
    std::uint16_t position;
  } cases[] = {
      {"", 1},
      {"    ", 1},  // all blanks are dropped from the end first
      {"12a", 3},
      {" 12a  ", 4},
      {"1 2", 2},
      {"-", 2},
      {"$", 2},
      {"+$", 3},
      {"$1G", 3},
      {"1F", 2},  // hex digits need the dollar sign
      {"--1", 2},
      {"2147483648", 10},
      {"-2147483649", 11},
      {"$100000000", 10},
  };
  for (const Case& c : cases) {
    app::ParsedNumber n = ParseNumber(c.text);
    EXPECT_FALSE(n.ok) << c.text;
    EXPECT_EQ(n.value, c.position) << c.text;
  }
}

TEST(TextUtils, TimePictures) {
  struct Case {
    const char* picture;
    int h, m, s;
    const char* out;
  } cases[] = {
      {"hh:mm:ss", 9, 5, 7, "09:05:07"},
      {"hh:mm:ss", 0, 0, 0, "00:00:00"},
      {"hh:mm:ss", 23, 59, 59, "23:59:59"},
      {"HH:MM", 9, 5, 0, " 9: 5"},
      {"h:mm te", 21, 5, 0, "9:05 pm"},
      {"hh:mm te", 0, 30, 0, "12:30 am"},
      {"hh:mm te", 12, 0, 0, "12:00 pm"},
      {"hh:mm te", 11, 59, 0, "11:59 am"},
      {"hh:mm te", 13, 0, 0, "01:00 pm"},
      {"te h:mm", 21, 5, 0, "pm 9:05"},  // the m of pm is not a minute run
      {"h", 23, 0, 0, "3"},              // only the last digits fit
      {"hHh", 7, 0, 0, "0 7"},           // each position pads by its own case
      {"[ss]", 1, 2, 3, "[03]"},
      {"hh:mm:ss / 0123456789", 1, 2, 3, "01:02:03 / 012345678"},  // cut to 20
  };
  for (const Case& c : cases)
    EXPECT_EQ(S(FormatTimePicture(c.picture, c.h, c.m, c.s)), c.out) << c.picture;
}

TEST(TextUtils, TimePictureReadsTheClock) {
  fakes::FakePlatform fake;
  fake.clock.Set(21, 5, 9);
  fake.clock.hundredths = 99;
  EXPECT_EQ(S(app::TimePicture("hh:mm:ss")), "21:05:09");
}

}  // namespace
