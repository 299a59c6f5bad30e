// Key and line input: word wrap and its carry, editing keys, the characters a
// line accepts, the hot-key state machine as the next key read sees it, and
// the sysop's keys inside a wait.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "kit/bbs/door_context.h"
#include "kit/io/input.h"
#include "kit/io/output.h"
#include "tests/fakes/fakes.h"

namespace {

using kit::Kit;

std::string EndOf(const std::string& s, std::size_t n) { return s.size() < n ? s : s.substr(s.size() - n); }

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Input, SeventyFirstKeyWrapsTheLastWordToTheNextLine) {
  fakes::FakePlatform fake;
  fake.keyboard.Type(std::string(64, 'a') + " hello" + "w");

  kit::Str line;
  kit::InputLine(line, 70, 8, 15);

  EXPECT_EQ(line.Str(), std::string(64, 'a') + " ");
  EXPECT_EQ(Kit.WrapCarry.Str(), "hellow");
  EXPECT_EQ(EndOf(fake.console.output, 6 * 3 + 2), Repeat("\b \b", 6) + "\r\n");

  fake.console.output.clear();
  fake.keyboard.Type("!\r");
  kit::InputLine(line, 70, 8, 15);
  EXPECT_EQ(line.Str(), "hellow!");
  EXPECT_EQ(fake.console.output, "hellow!\r\n");
  EXPECT_TRUE(Kit.WrapCarry.empty());
}

TEST(Input, SeventyFirstKeyWithoutABlankEndsTheLongLine) {
  // A blank in the first position is no place to break.
  fakes::FakePlatform fake;
  std::string typed = " " + std::string(70, 'b');
  fake.keyboard.Type(typed);

  kit::Str line;
  kit::InputLine(line, 70, 8, 15);

  EXPECT_EQ(line.Str(), typed);
  EXPECT_TRUE(Kit.WrapCarry.empty());
  EXPECT_EQ(fake.console.output, typed + "\r\n");
}

TEST(Input, EditingKeys) {
  struct Case {
    std::string typed, line, shown;
  } cases[] = {
      {"\b\r", "", "\r\n"},
      {"\r", "", "\r\n"},
      {"abc\x7f\x0f\r", "a", "abc\b \b\b \b\r\n"},
      {"abcdefg\t\r", "abcdefg   ", "abcdefg   \r\n"},
      // The tab fills the line; the next character wraps at the tab's blanks.
      {"ab\tc", "ab        ", "ab        \b \b\r\n"},
  };
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    fake.keyboard.Type(c.typed);
    kit::Str line;
    kit::InputLine(line, 10, 8, 7);
    EXPECT_EQ(line.Str(), c.line);
    EXPECT_EQ(fake.console.output, c.shown);
  }
}

// A control key that is not the editor's own is refused with a bell, with
// AnyCharInput or without, so that nothing reaches the screen raw that the
// line does not hold; without it, the keys it alone allows are ignored.
TEST(Input, ControlAndHighCharactersNeedAnyCharInput) {
  struct Case {
    bool anyChar;
    std::string typed, line;
    std::size_t bells;
  } cases[] = {
      {false, "a\x1b\xc8\x01z\r", "az", 0},
      {true, "a\x1b\xc8\x01z\r", "a\xc8z", 2},
      {false, "a\x07\x0c\x0b\x1f~\r", "a~", 4},
      {true, "a\x03\x1a\x0c\x0b~\r", "a~", 4},
  };
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    Kit.AnyCharInput = c.anyChar;
    fake.keyboard.Type(c.typed);
    kit::Str line;
    kit::InputLine(line, 0, 40, 99);
    EXPECT_EQ(line.Str(), c.line);
    std::string echo = fake.console.output;
    EXPECT_EQ(std::count(echo.begin(), echo.end(), '\x07'), static_cast<long>(c.bells)) << c.line;
    for (char control : {'\x01', '\x03', '\x0b', '\x0c', '\x1a', '\x1f'})
      EXPECT_EQ(echo.find(control), std::string::npos) << c.line;
  }
}

TEST(Input, PromptKeyRubsThePromptOut) {
  fakes::FakePlatform fake;
  fake.keyboard.Type("x");
  kit::PromptKey("More", 14);
  EXPECT_EQ(fake.console.output, "More" + Repeat("\b \b", 4));
  EXPECT_TRUE(fake.keyboard.keys.empty());
}

TEST(Input, EveryPassOfTheWaitYieldsOnce) {
  fakes::FakePlatform fake;
  fake.clock.onSlice = [&] {
    if (fake.clock.slices == 3) fake.keyboard.Type("k");
  };
  EXPECT_EQ(kit::GetKey(), 'k');
  EXPECT_EQ(fake.clock.slices, 3u);
}

TEST(Input, LocalKeyComesBeforeTheCallers) {
  fakes::FakePlatform fake;
  fake.Remote();
  fake.serial.Type("c");
  fake.keyboard.Type("k");
  EXPECT_EQ(kit::GetKey(), 'k');
  EXPECT_EQ(kit::GetKey(), 'c');
}

TEST(Input, KeyPendingWhenHotKeysAreClearedWaitsForTheNextArming) {
  fakes::FakePlatform fake;
  kit::SetHotKeys(true, kit::MakeKeySet("Q"));
  fake.keyboard.Type("q");
  kit::SendText(0, 15, 0, "menu");
  ASSERT_EQ(Kit.PendingHotKey, 'Q');

  kit::ClearHotKeys();
  EXPECT_EQ(Kit.PendingHotKey, 'Q');
  fake.keyboard.Type("z");
  EXPECT_EQ(kit::GetKey(), 'z');

  kit::SetHotKeys(true, kit::MakeKeySet("Q"));
  EXPECT_EQ(kit::GetKey(), 'Q');
  EXPECT_EQ(Kit.PendingHotKey, 0);
}

TEST(Input, FunctionKeysSwitchTheStatusBar) {
  fakes::FakePlatform fake;
  Kit.StatusLineOn = true;
  Kit.StatusTop[1] = std::string_view("page one");
  fake.console.GotoXY(5, 7);

  fake.keyboard.Extended(68);
  fake.keyboard.Type("a");
  EXPECT_EQ(kit::GetKey(), 'a');
  EXPECT_FALSE(Kit.StatusLineOn);
  EXPECT_EQ(Kit.StatusPage, 10);
  EXPECT_EQ(fake.console.AttrAt(1, 24), 7);
  EXPECT_EQ(fake.console.Row(25), std::string(80, ' '));

  fake.keyboard.Extended(59);
  fake.keyboard.Type("b");
  EXPECT_EQ(kit::GetKey(), 'b');
  EXPECT_TRUE(Kit.StatusLineOn);
  EXPECT_EQ(Kit.StatusPage, 1);
  EXPECT_EQ(fake.console.Row(24).substr(0, 10), " page one ");
  EXPECT_EQ(fake.console.AttrAt(80, 25), 0x70);
  EXPECT_EQ(fake.console.WhereX(), 5);
  EXPECT_EQ(fake.console.WhereY(), 7);
  EXPECT_FALSE(Kit.ExtendedKey);
}

TEST(Input, KeyRightAfterASysopKeyIsReturned) {
  fakes::FakePlatform fake;
  fake.keyboard.Extended(61);
  fake.keyboard.Extended(45);  // Alt-X: not a sysop key, ignored
  fake.keyboard.Type("y");
  EXPECT_EQ(kit::GetKey(), 'y');
  EXPECT_EQ(Kit.StatusPage, 3);
}

TEST(Input, AltDTogglesSnoopOnlyForARemoteCaller) {
  struct Case {
    bool local, before, after;
  } cases[] = {{true, true, true}, {true, false, true}, {false, true, false}, {false, false, true}};
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    Kit.LocalMode = c.local;
    Kit.Snoop = c.before;
    fake.keyboard.Extended(32);
    fake.keyboard.Type("k");
    EXPECT_EQ(kit::GetKey(), 'k');
    EXPECT_EQ(Kit.Snoop, c.after);
  }
}

}  // namespace
