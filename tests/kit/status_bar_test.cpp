// The sysop status bar: the composed pages, the placeholders at their widths,
// painting in 70h without moving the cursor, and hiding and showing the bar.
#include <gtest/gtest.h>

#include <string>

#include "kit/bbs/door_context.h"
#include "kit/screen/status_bar.h"
#include "tests/fakes/fakes.h"

namespace {

using kit::Kit;

TEST(StatusBar, CallerLinePutsTheLineNumberAtColumnSeventy) {
  struct Case {
    std::string name, location, stored;
  } cases[] = {
      {"JOHN SMITH", "SPRINGFIELD, IL",
       "John Smith of Springfield, Il at ~B" + std::string(25, ' ') + "[Line 01]"},
      // No location: no " of ", and "[Line" stays in its column.
      {"ANNA LIND", "", "Anna Lind at ~B" + std::string(45, ' ') + "[Line 01]"},
      // Over 50 together: no blanks, and the line is cut at 78.
      {"BARNABY ALEXANDER WORTHINGTON III", "SOUTH WEST NEWCASTLE UPON TYNE",
       "Barnaby Alexander Worthington Iii of South West Newcastle Upon Tyne at ~B[Line"},
  };
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    Kit.UserName = c.name;
    Kit.Location = c.location;
    kit::BuildStatusPages();
    EXPECT_EQ(Kit.StatusTop[1].Str(), c.stored);
  }

  fakes::FakePlatform fake;
  Kit.UserName = std::string_view("JOHN SMITH");
  Kit.Location = std::string_view("SPRINGFIELD, IL");
  Kit.BaudText = std::string_view("2400 BAUD,N,8,1");
  kit::BuildStatusPages();
  Kit.StatusLineOn = true;
  kit::DrawStatusBar();
  EXPECT_EQ(fake.console.Row(24).substr(69, 9), "[Line 01]");
  EXPECT_EQ(fake.console.Row(24).substr(34, 10), "2400 Bps  ");
}

TEST(StatusBar, SecurityLineEndsTheDoorNameInColumnSeventyEight) {
  fakes::FakePlatform fake;
  Kit.DoorName = std::string_view("V.E.X.O. v2.15  ");
  Kit.SecurityLevel = 100;
  Kit.MinutesLeft = 45;
  Kit.GraphicsMode = 1;
  kit::BuildStatusPages();

  std::string line = kit::ExpandPlaceholders(Kit.StatusBottom[1]).Str();
  EXPECT_EQ(line, "Security: 100    Time : 45 Min       [ANSI]                    V.E.X.O. v2.15");
  EXPECT_EQ(line.size(), 77u);
}

TEST(StatusBar, PlaceholderValuesAtTheirWidths) {
  struct Case {
    const char* setting;
    void (*set)();
    std::string line, shown;
  } cases[] = {
      {"5 min", [] { Kit.MinutesLeft = 5; }, "<~R>", "<5 Min   >"},
      {"1234 min", [] { Kit.MinutesLeft = 1234; }, "<~R>", "<1234 Min>"},
      {"-3 min", [] { Kit.MinutesLeft = -3; }, "<~R>", "<-3 Min  >"},
      {"32767 min", [] { Kit.MinutesLeft = 32767; }, "<~R>", "<32767 Mi>"},
      {"security max", [] { Kit.SecurityLevel = 65535; }, "<~S>", "<65535>"},
      {"security 0", [] { Kit.SecurityLevel = 0; }, "<~S>", "<0    >"},
      {"plain", [] { Kit.GraphicsMode = 0; }, "<~A>", "<      >"},
      {"ansi", [] { Kit.GraphicsMode = 1; }, "<~A>", "<[ANSI]>"},
      {"300 baud", [] { Kit.BaudText = std::string_view("300 BAUD,N,8,1"); }, "<~B>", "<300 Bps   >"},
      {"no baud", [] { Kit.BaudText = std::string_view(""); }, "<~B>", "< Bps      >"},
      {"long baud", [] { Kit.BaudText = std::string_view("115200LOCKED"); }, "<~B>", "<115200lock>"},
      {"clock", [] {}, "<~C>", "<10:30>"},
      {"not a placeholder", [] {}, "~x ~r ~", "?x ?r ?"},
      {"tilde in a name", [] { Kit.BaudText = std::string_view("~S"); }, "~B", "?s Bps    "},
  };
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    c.set();
    EXPECT_EQ(kit::ExpandPlaceholders(c.line).Str(), c.shown) << c.setting;
  }
}

TEST(StatusBar, ExpansionKeepsSeventyEightCharacters) {
  fakes::FakePlatform fake;
  std::string line = std::string(74, '.') + "~R~S";
  EXPECT_EQ(kit::ExpandPlaceholders(line).Str(), std::string(74, '.') + "5 Mi");
}

TEST(StatusBar, DrawPaintsBothRowsAndLeavesTheCursorAlone) {
  fakes::FakePlatform fake;
  Kit.StatusLineOn = true;
  Kit.StatusPage = 3;
  Kit.Snoop = false;
  fake.console.GotoXY(12, 9);
  std::string before = fake.console.Row(23);

  kit::DrawStatusBar();

  auto padded = [](std::string s) { return s + std::string(80 - s.size(), ' '); };
  EXPECT_EQ(fake.console.Row(24),
            padded(" Program started on: 12-20-26 at 10:30   Current Time : 10:30   5 Min    Left"));
  EXPECT_EQ(fake.console.Row(25),
            padded(" Flags:  A:[        ]  B:[        ]  C:[        ]  D:[        ]   [Snoop OFF]"));
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(fake.console.AttrAt(c, 24), 0x70);
    EXPECT_EQ(fake.console.AttrAt(c, 25), 0x70);
  }
  EXPECT_EQ(fake.console.Row(23), before);
  EXPECT_EQ(fake.console.WhereX(), 12);
  EXPECT_EQ(fake.console.WhereY(), 9);
}

// Each page the drop file composes, as the sysop sees it on the two rows.
TEST(StatusBar, TheCallersPagesShowTheDropFilesValues) {
  auto padded = [](std::string s) { return " " + s + std::string(79 - s.size(), ' '); };
  struct Case {
    std::uint8_t page;
    std::string top, bottom;
  } cases[] = {
      {1, "John Smith of Springfield, Il at 2400 Bps  " + std::string(25, ' ') + "[Line 01]",
       "Security: 100    Time : 45 Min       [ANSI]                    V.E.X.O. v2.15"},
      {2, "BBS Name:   The Test Bbs", "Sysop Name: Test Sysop"},
  };
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    Kit.UserName = std::string_view("JOHN SMITH");
    Kit.Location = std::string_view("SPRINGFIELD, IL");
    Kit.BaudText = std::string_view("2400 BAUD,N,8,1");
    Kit.BbsName = std::string_view("THE TEST BBS");
    Kit.SysopName = std::string_view("TEST SYSOP");
    Kit.DoorName = std::string_view("V.E.X.O. v2.15");
    Kit.SecurityLevel = 100;
    Kit.MinutesLeft = 45;
    Kit.GraphicsMode = 1;
    kit::BuildStatusPages();
    kit::SelectStatusPage(c.page);
    EXPECT_EQ(fake.console.Row(24), padded(c.top)) << "page " << int(c.page);
    EXPECT_EQ(fake.console.Row(25), padded(c.bottom)) << "page " << int(c.page);
  }
}

TEST(StatusBar, EmptyPagesShowBlankGreyRows) {
  fakes::FakePlatform fake;
  kit::SelectStatusPage(5);
  EXPECT_TRUE(Kit.StatusLineOn);
  EXPECT_EQ(fake.console.Row(24), std::string(80, ' '));
  EXPECT_EQ(fake.console.AttrAt(40, 25), 0x70);
}

TEST(StatusBar, TenHidesTheBarEachTimeAndOneShowsItAgain) {
  fakes::FakePlatform fake;
  Kit.StatusTop[1] = std::string_view("caller");
  kit::SelectStatusPage(1);
  fake.console.GotoXY(3, 4);

  for (int press = 0; press < 2; ++press) {
    fake.console.Cells()[(23 * 80) * 2] = 'Z';
    kit::SelectStatusPage(10);
    EXPECT_FALSE(Kit.StatusLineOn);
    EXPECT_EQ(fake.console.Row(24), std::string(80, ' '));
    EXPECT_EQ(fake.console.AttrAt(1, 24), 7);
    EXPECT_EQ(fake.console.WhereX(), 3);
    EXPECT_EQ(fake.console.WhereY(), 4);
  }

  kit::SelectStatusPage(1);
  EXPECT_TRUE(Kit.StatusLineOn);
  EXPECT_EQ(fake.console.Row(24).substr(0, 8), " caller ");
}

}  // namespace
