// Output to the caller and the local screen: line ends at the 255 limit, the
// colour cache, BEL, hot keys cutting output short, clearing, the cursor and
// the status-bar guard.
#include <gtest/gtest.h>

#include <string>

#include "kit/bbs/door_context.h"
#include "kit/io/input.h"
#include "kit/io/output.h"
#include "tests/fakes/fakes.h"

namespace {

using kit::Kit;

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

TEST(Output, LineEndIsCutAtTheTextLimit) {
  struct Case {
    std::size_t length;
    std::string tail;
  } cases[] = {{253, "x\r\n"}, {254, "x\r"}, {255, "xx"}};
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    fake.Remote();
    kit::SendLine(0, 15, 0, std::string(c.length, 'x'));
    ASSERT_EQ(fake.serial.sent.size(), 255u) << c.length;
    EXPECT_EQ(fake.serial.sent.substr(255 - c.tail.size()), c.tail) << c.length;
  }
}

TEST(Output, ColorSequences) {
  struct Case {
    std::uint8_t background, foreground, blink;
    std::string sequence;
  } cases[] = {
      {0, 15, 0, "\x1b[0;1;37;40m"},
      {1, 14, 1, "\x1b[1;5;33;44m"},
      {4, 2, 0, "\x1b[0;0;32;41m"},
      {7, 0, 2, "\x1b[0;0;30;47m"},  // blink only when exactly 1
  };
  for (const Case& c : cases) EXPECT_EQ(kit::ColorSequence(c.background, c.foreground, c.blink), c.sequence);
}

TEST(Output, SameColourTwiceSendsOneSequence) {
  for (std::uint8_t graphics : {1, 0}) {
    fakes::FakePlatform fake;
    fake.Remote();
    Kit.GraphicsMode = graphics;
    kit::SendText(1, 14, 0, "one");
    kit::SendText(1, 14, 0, "two");
    int expected = graphics == 1 ? 1 : 0;
    EXPECT_EQ(Count(fake.serial.sent, "\x1b["), expected);
    EXPECT_EQ(Count(fake.console.output, "\x1b["), expected);
    EXPECT_EQ(Kit.CurrentBackground, 1);
    EXPECT_EQ(Kit.CurrentForeground, 14);
  }
}

TEST(Output, DirectSetColorLeavesTheCacheAlone) {
  fakes::FakePlatform fake;
  fake.Remote();
  kit::SetColor(4, 2, 0);
  kit::SendText(0, 15, 0, "x");
  EXPECT_EQ(fake.serial.sent, "\x1b[0;0;32;41mx");
}

TEST(Output, BelRingsTheCallerButNotTheLocalScreenInRemoteMode) {
  {
    fakes::FakePlatform fake;
    fake.Remote();
    kit::SendText(0, 15, 0, "a\ab");
    EXPECT_EQ(fake.serial.sent, "a\ab");
    EXPECT_EQ(fake.console.output, "ab");
  }
  {
    fakes::FakePlatform fake;
    kit::SendText(0, 15, 0, "a\ab");
    EXPECT_TRUE(fake.serial.sent.empty());
    EXPECT_EQ(fake.console.output, "a\ab");
  }
}

TEST(Output, SnoopOffKeepsTheCallersTextOffTheLocalScreen) {
  fakes::FakePlatform fake;
  fake.Remote();
  Kit.Snoop = false;
  kit::SendLine(0, 15, 0, "hello");
  kit::NewLine();
  EXPECT_EQ(fake.serial.sent, "hello\r\n\r\n");
  EXPECT_TRUE(fake.console.output.empty());
}

TEST(Output, LowerCaseHotKeyCutsTheMenuAndIsTheNextKey) {
  fakes::FakePlatform fake;
  fake.Remote();
  kit::SetHotKeys(true, kit::MakeKeySet("ERQL"));
  fake.serial.onSend = [&](std::uint8_t) {
    if (fake.serial.sent.size() == 3) fake.serial.Type("r");
  };

  kit::SendLine(0, 15, 0, "Menu line");
  EXPECT_EQ(fake.serial.sent, "Men");
  EXPECT_TRUE(Kit.HotKeyHit);
  EXPECT_EQ(Kit.PendingHotKey, 'R');

  kit::SendLine(0, 15, 0, "more menu");
  EXPECT_EQ(fake.serial.sent, "Men");

  unsigned slices = fake.clock.slices;
  EXPECT_EQ(kit::GetKey(), 'R');
  EXPECT_EQ(fake.clock.slices, slices);
  EXPECT_FALSE(Kit.HotKeyHit);
}

TEST(Output, DiscardedHotKeyStopsOutputWithoutAPendingKey) {
  fakes::FakePlatform fake;
  kit::SetHotKeys(false, kit::MakeKeySet("Q"));
  fake.keyboard.Type("q");
  kit::SendText(0, 15, 0, "abc");
  EXPECT_EQ(fake.console.output, "a");
  EXPECT_TRUE(Kit.HotKeyHit);
  EXPECT_EQ(Kit.PendingHotKey, 0);
}

TEST(Output, KeyOutsideTheHotKeysIsSwallowed) {
  fakes::FakePlatform fake;
  fake.Remote();
  kit::SetHotKeys(true, kit::MakeKeySet("ERQL"));
  fake.serial.Type("x");
  kit::SendLine(0, 15, 0, "Menu");
  EXPECT_EQ(fake.serial.sent, "Menu\r\n");
  EXPECT_TRUE(fake.serial.incoming.empty());
  EXPECT_FALSE(Kit.HotKeyHit);
  EXPECT_EQ(Kit.PendingHotKey, 0);
}

TEST(Output, KeysAreLeftAloneWhileHotKeysAreDisarmed) {
  fakes::FakePlatform fake;
  fake.Remote();
  fake.serial.Type("r");
  fake.keyboard.Type("q");
  kit::SendText(0, 15, 0, "abc");
  EXPECT_EQ(fake.serial.sent, "abc");
  EXPECT_EQ(fake.serial.incoming.size(), 1u);
  EXPECT_EQ(fake.keyboard.keys.size(), 1u);
}

void MarkRows(fakes::FakeConsole& console) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      console.Cells()[((r - 1) * 80 + (c - 1)) * 2] = static_cast<std::uint8_t>('A' + r - 1);
      console.Cells()[((r - 1) * 80 + (c - 1)) * 2 + 1] = 0x1E;
    }
}

TEST(Output, ClearScreen) {
  struct Case {
    bool statusBar;
    std::uint8_t graphics;
    std::string sent;
    bool barRowsKept;
  } cases[] = {
      {false, 1, "\x1b[2J\x1b[H", false},  // homed: xterm and tmux leave the cursor where it was
      {false, 0, "\f", false},
      {true, 1, "\f", true},
      {true, 0, "\f", true},
  };
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    fake.Remote();
    Kit.GraphicsMode = c.graphics;
    Kit.StatusLineOn = c.statusBar;
    MarkRows(fake.console);
    fake.console.GotoXY(1, 10);
    kit::ClearScreen();
    EXPECT_EQ(fake.serial.sent, c.sent);
    EXPECT_EQ(fake.console.Row(1), std::string(80, ' '));
    EXPECT_EQ(fake.console.Row(23), std::string(80, ' '));
    EXPECT_EQ(fake.console.Row(24) == std::string(80, 'X'), c.barRowsKept);
    EXPECT_EQ(fake.console.Row(25) == std::string(80, 'Y'), c.barRowsKept);
    EXPECT_EQ(fake.console.WhereY(), 1);
    EXPECT_EQ(fake.console.WhereX(), 1);
  }
}

TEST(Output, CursorToLimits) {
  struct Case {
    std::uint8_t graphics, row, column;
    std::string sent;
  } cases[] = {
      {1, 26, 1, ""}, {1, 1, 81, ""}, {1, 0, 0, "\x1b[0;0H"}, {1, 25, 80, "\x1b[25;80H"}, {0, 5, 5, ""},
  };
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    fake.Remote();
    Kit.GraphicsMode = c.graphics;
    kit::CursorTo(c.row, c.column);
    EXPECT_EQ(fake.serial.sent, c.sent) << int(c.row) << "," << int(c.column);
  }
}

TEST(Output, RubOut) {
  fakes::FakePlatform fake;
  fake.Remote();
  Kit.Snoop = false;
  kit::RubOut(' ');
  EXPECT_EQ(fake.serial.sent, "\b \b");
  EXPECT_EQ(fake.console.output, "\b \b");
}

TEST(Output, LineEndOntoTheStatusBarScrollsRowsOneToTwentyThree) {
  fakes::FakePlatform fake;
  Kit.StatusLineOn = true;
  MarkRows(fake.console);
  fake.console.GotoXY(7, 23);

  kit::NewLine();

  EXPECT_EQ(fake.console.WhereY(), 23);
  EXPECT_EQ(fake.console.WhereX(), 1);
  EXPECT_EQ(fake.console.Row(1), std::string(80, 'B'));
  EXPECT_EQ(fake.console.Row(22), std::string(80, 'W'));
  EXPECT_EQ(fake.console.Row(23), std::string(80, ' '));
  EXPECT_EQ(fake.console.AttrAt(1, 23), 0x1E);
  EXPECT_EQ(fake.console.Row(24), std::string(80, 'X'));
  EXPECT_EQ(fake.console.Row(25), std::string(80, 'Y'));
}

TEST(Output, LocalLineSendsTheCallerColourSequencesOnly) {
  fakes::FakePlatform fake;
  fake.Remote();
  kit::LocalLine(0, 14, 0, "for the sysop");
  EXPECT_EQ(fake.serial.sent, "\x1b[0;1;33;40m\x1b[0;1;33;40m\x1b[0;1;37;40m");
  EXPECT_NE(fake.console.output.find("for the sysop\r\n"), std::string::npos);
  EXPECT_EQ(Kit.CurrentForeground, 15);
}

TEST(Output, LocalReportStaysAboveTheStatusBar) {
  fakes::FakePlatform fake;
  fake.Remote();
  Kit.StatusLineOn = true;
  fake.console.GotoXY(1, 23);
  kit::LocalReport("gone");
  EXPECT_TRUE(fake.serial.sent.empty());
  EXPECT_EQ(fake.console.Row(22).substr(0, 4), "gone");
  EXPECT_EQ(fake.console.WhereY(), 23);
}

}  // namespace
