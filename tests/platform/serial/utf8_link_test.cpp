// The UTF-8 caller's filter on its own: what a terminal gets for the door's
// bytes, what the door gets for a terminal's, and the terminal question.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/ansi_driver.h"
#include "platform/serial/utf8_link.h"

namespace {

using platform::CursorReport;

std::string Sent(std::string_view door) {
  std::string wire;
  platform::Utf8Send(door, wire);
  return wire;
}

std::string Received(std::string_view wire) {
  platform::Utf8Link link;
  std::string door;
  platform::Utf8Receive(link, wire, door);
  return door;
}

TEST(Utf8Link, DoorBytesReachTheTerminalAsTheirGlyphs) {
  struct Case {
    std::string door, wire;
  } cases[] = {
      {"\xc9\xcd\xbb", "\u2554\u2550\u2557"},  // the title's frame
      {"\xdb\xb0\xfe", "\u2588\u2591\u25a0"},
      {"\x81\xe1\x9e", "\u00fc\u00df\u20a7"},
      {"\xff", "\u00a0"},
      {"\x80", "\u00c7"},
      // Controls stay controls, DEL too; only the form feed becomes the
      // clear an ordinary terminal knows.
      {"a\r\n\x07\x08\t\x1b[1;37m\x7f", "a\r\n\x07\x08\t\x1b[1;37m\x7f"},
      {std::string("\x00\x01\x1a", 3), std::string("\x00\x01\x1a", 3)},
      {"\f", "\x1b[2J\x1b[H"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sent(c.door), c.wire) << c.door;
}

TEST(Utf8Link, EveryByteComesBackAsItWent) {
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == '\f') continue;
    std::string door(1, static_cast<char>(byte));
    EXPECT_EQ(Received(Sent(door)), door) << byte;
    EXPECT_EQ(Sent(door).find('\xff'), std::string::npos) << "telnet would double it: " << byte;
  }
}

TEST(Utf8Link, TerminalInputBecomesTheDoorsBytes) {
  struct Case {
    const char* what;
    std::string wire, door;
  } cases[] = {
      {"umlauts", "Gr\u00fc\u00dfe", "Gr\x81\xe1" "e"},
      {"no-break space and a half", "\u00a0\u00bd", "\xff\xab"},
      {"box drawing", "\u2554\u2550", "\xc9\xcd"},
      {"keys and controls as they are", "\x1b[A\r\x08\x7f", "\x1b[A\r\x08\x7f"},
      {"no code page 437 form", "a\u20acb\U0001F600c\u00c0d", "abcd"},
      {"a control byte's glyph is no key", "\u263a\u2302x", "x"},
      {"C1 control", "\xc2\x85x", "x"},
      {"overlong slash", "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf/", "/"},
      {"surrogate", "\xed\xa0\x80x", "x"},
      {"stray continuation", "\x80\xbfx", "x"},
      {"broken off by ASCII", "\xc3" "A\xe2\x95" "B", "AB"},
      {"broken off by another lead", "\xe2\xc3\xbc", "\x81"},
      {"bytes no sequence has", "\xf8\xfe\xff" "x", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Received(c.wire), c.door) << c.what;
}

TEST(Utf8Link, InputSplitAnywhereGivesTheSameBytes) {
  const std::string wire = "Gr\u00fc\u00dfe \u2554\u20ac\U0001F600\xc3x\u00bd";
  const std::string whole = Received(wire);
  ASSERT_EQ(whole, "Gr\x81\xe1" "e \xc9x\xab");
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    for (std::size_t second = cut; second <= wire.size(); ++second) {
      platform::Utf8Link link;
      std::string door;
      platform::Utf8Receive(link, wire.substr(0, cut), door);
      platform::Utf8Receive(link, wire.substr(cut, second - cut), door);
      platform::Utf8Receive(link, wire.substr(second), door);
      ASSERT_EQ(door, whole) << "cut at " << cut << " and " << second;
    }
  }
}

TEST(Utf8Link, FittingCountsTheBytesAsSent) {
  const std::string door = "ab\xdb\f\xe1";  // 1, 1, 3, 7, 2 bytes
  struct Case {
    std::size_t room, fit;
  } cases[] = {{0, 0}, {2, 2}, {4, 2}, {5, 3}, {11, 3}, {12, 4}, {13, 4}, {14, 5}, {100, 5}};
  for (const Case& c : cases) EXPECT_EQ(platform::Utf8Fitting(door, c.room), c.fit) << c.room;

  EXPECT_EQ(platform::Utf8PlainPart("plain\r\n\x1b[m\xdbrest"), 10u);
  EXPECT_EQ(platform::Utf8PlainPart("ab\fcd"), 2u);
}

TEST(Utf8Link, CursorReportsAreTakenOutOfTheInput) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t from;
    bool found;
    int row, column;
    std::string left;
  } cases[] = {
      {"alone", "\x1b[12;40R", 0, true, 12, 40, ""},
      {"among keys", "a\x1b[A\x1b[3;7Rb", 0, true, 3, 7, "a\x1b[Ab"},
      {"not yet whole", "x\x1b[12;4", 0, false, 0, 0, "x\x1b[12;4"},
      {"other sequences", "\x1b[12R\x1b[;4R\x1b[1;2H", 0, false, 0, 0, "\x1b[12R\x1b[;4R\x1b[1;2H"},
      {"before `from` is the door's already", "\x1b[1;1Rk\x1b[2;2R", 1, true, 2, 2, "\x1b[1;1Rk"},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    CursorReport report;
    EXPECT_EQ(platform::TakeCursorReport(bytes, c.from, report), c.found) << c.what;
    EXPECT_EQ(bytes, c.left) << c.what;
    if (c.found) {
      EXPECT_EQ(report.row, c.row) << c.what;
      EXPECT_EQ(report.column, c.column) << c.what;
    }
  }
}

// The question on the screens of both kinds of terminal, with the cursor
// after a line of text: afterwards the screen and the cursor are as they
// were, whether the second report came or not. The UTF-8 terminal is the
// code page 437 one fed what it shows.
TEST(Utf8Link, AskingLeavesNothingOnEitherScreen) {
  for (bool utf8 : {false, true}) {
    for (bool secondAnswered : {true, false}) {
      platform::AnsiDriver terminal;
      platform::AnsiWrite(terminal, "\x1b[5;1HThe BBS says hello");
      auto cells = terminal.screen.Cells();
      const std::string before(cells.begin(), cells.end());
      const CursorReport first{5, 19};

      platform::AnsiWrite(terminal, utf8 ? std::string("\xff") : std::string(platform::kWidthProbe));
      const CursorReport second{terminal.screen.row + 1, terminal.screen.column + 1};
      EXPECT_EQ(platform::AnsweredAsUtf8(first, second), utf8);

      platform::AnsiWrite(terminal, platform::ProbeCleanup(first, secondAnswered ? &second : nullptr));
      cells = terminal.screen.Cells();
      EXPECT_TRUE(std::string(cells.begin(), cells.end()) == before) << utf8 << secondAnswered;
      EXPECT_EQ(terminal.screen.row, 4);
      EXPECT_EQ(terminal.screen.column, 18);
    }
  }
}

}  // namespace
