// What the presenter sends the sysop's terminal for a change of the cells.
#include "platform/console/presenter_linux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kHide = "\x1b[?25l";
constexpr std::string_view kShow = "\x1b[?25h";

Frame Blank() {
  Frame f;
  for (std::size_t i = 0; i < kVideoBytes; i += 2) f.cells[i] = ' ', f.cells[i + 1] = 0x07;
  return f;
}

void Put(Frame& f, int column, int row, std::uint8_t ch, std::uint8_t attribute) {
  std::size_t i = static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1) * 2;
  f.cells[i] = ch;
  f.cells[i + 1] = attribute;
}

std::string Paint(std::string_view body) { return std::string(kHide) + std::string(body) + std::string(kShow); }

TEST(Presenter, AttributeSgrGivesSixteenColoursAndBlink) {
  struct {
    std::uint8_t attribute;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"}, {0x70, "\x1b[0;30;47m"}, {0x1E, "\x1b[0;93;44m"},
      {0x8F, "\x1b[0;97;40;5m"}, {0x4C, "\x1b[0;91;41m"}, {0x36, "\x1b[0;33;46m"},
  };
  for (auto& c : cases) EXPECT_EQ(AttributeSgr(c.attribute), c.sgr) << int(c.attribute);
}

TEST(Presenter, NothingChangedSendsNothing) {
  Frame a = Blank();
  EXPECT_EQ(PaintDiff(&a, a), "");
}

TEST(Presenter, OneCellIsOneJumpOneColourOneGlyph) {
  Frame old = Blank(), now = Blank();
  Put(now, 10, 5, 'Z', 0x1E);
  now.column = 10, now.row = 4;  // just after it
  EXPECT_EQ(PaintDiff(&old, now), Paint("\x1b[5;10H\x1b[0;93;44mZ\x1b[5;11H"));
}

TEST(Presenter, CursorMoveAloneMovesTheCursor) {
  Frame old = Blank(), now = Blank();
  now.column = 3, now.row = 2;
  EXPECT_EQ(PaintDiff(&old, now), Paint("\x1b[3;4H"));
}

TEST(Presenter, ShortGapIsRewrittenInsteadOfAJump) {
  Frame old = Blank(), now = Blank();
  Put(now, 1, 1, 'A', 0x07);
  Put(now, 4, 1, 'B', 0x07);
  Put(now, 20, 1, 'C', 0x07);
  EXPECT_EQ(PaintDiff(&old, now), Paint("\x1b[1;1H\x1b[0;37;40mA  B\x1b[1;20HC\x1b[1;1H"));
}

TEST(Presenter, CodePage437BecomesUtf8) {
  Frame old = Blank(), now = Blank();
  const std::uint8_t glyphs[] = {0xC9, 0xCD, 0xBB, 0xFE, 0x01, 0x00, 0xFF};
  for (int i = 0; i < 7; ++i) Put(now, i + 1, 1, glyphs[i], 0x07);
  EXPECT_EQ(PaintDiff(&old, now), Paint("\x1b[1;1H\x1b[0;37;40m╔═╗■☺ \xC2\xA0\x1b[1;1H"));
}

TEST(Presenter, NoTrustInTheCursorAfterColumn80) {
  Frame old = Blank(), now = Blank();
  Put(now, 80, 1, 'x', 0x07);
  Put(now, 1, 2, 'y', 0x07);
  EXPECT_EQ(PaintDiff(&old, now), Paint("\x1b[1;80H\x1b[0;37;40mx\x1b[2;1Hy\x1b[1;1H"));
}

TEST(Presenter, UnknownTerminalGetsEveryCell) {
  Frame now = Blank();
  Put(now, 1, 25, '!', 0x70);
  std::string bytes = PaintDiff(nullptr, now);
  EXPECT_EQ(bytes.rfind(std::string(kHide) + "\x1b[1;1H\x1b[0;37;40m ", 0), 0u);
  EXPECT_NE(bytes.find("\x1b[0;30;47m!"), std::string::npos);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), ' '), 80 * 25 - 1);
}

// Each door row carries its number in its first cell, so a view says which
// rows it shows.
Frame Numbered(int cursorRow) {
  Frame f = Blank();
  for (int row = 1; row <= kScreenRows; ++row) Put(f, 1, row, static_cast<std::uint8_t>(row), 0x07);
  f.row = cursorRow - 1;
  f.column = 5;
  return f;
}

std::vector<int> RowsShown(const Frame& view, int height) {
  std::vector<int> rows;
  for (int row = 0; row < height; ++row) rows.push_back(view.cells[static_cast<std::size_t>(row * kScreenColumns) * 2]);
  return rows;
}

TEST(Presenter, AShortTerminalShowsTheBarAtItsBottomAndTheRowsAroundTheCursor) {
  struct Case {
    int height;
    int cursorRow;   // 1-based door row
    int topBefore;   // first door row shown before (0-based)
    int firstShown;  // 1-based door row at the terminal's top
    int cursorOnTerminal;
  } cases[] = {
      {25, 10, 0, 1, 9},    // all of it
      {24, 1, 0, 1, 0},     // the top: rows 1..22, the bar
      {24, 23, 0, 2, 21},   // the last door row: the view moves one row
      {20, 12, 0, 1, 11},   // still inside the view: it stays
      {20, 20, 0, 3, 17},   // below it: just enough to hold the cursor
      {20, 5, 5, 5, 0},     // above it: back up to the cursor
      {20, 25, 3, 4, 19},   // on the bar: the bar's row, the view stays
      {12, 23, 0, 14, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " rows, cursor on " << c.cursorRow);
    int top = c.topBefore;
    Frame view = Project(Numbered(c.cursorRow), TerminalSize{c.height, 80}, top);
    std::vector<int> shown = RowsShown(view, c.height);
    std::vector<int> expected;
    int above = std::min(c.height, kScreenRows) - (c.height < kScreenRows ? 2 : 0);
    for (int i = 0; i < above; ++i) expected.push_back(c.firstShown + i);
    if (c.height < kScreenRows) expected.insert(expected.end(), {24, 25});
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(view.row, c.cursorOnTerminal);
    EXPECT_EQ(view.column, 5);
  }
}

TEST(Presenter, ANarrowOrShortTerminalIsPaintedOnlyWhereItHasCells) {
  Frame now = Blank();
  Put(now, 79, 1, 'x', 0x07);
  Put(now, 1, 20, 'y', 0x07);
  now.column = 79;
  now.row = 19;
  std::string bytes = PaintDiff(nullptr, now, 12, 60);
  EXPECT_EQ(bytes.find('x'), std::string::npos);
  EXPECT_EQ(bytes.find('y'), std::string::npos);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), ' '), 60 * 12);
  // The cursor as near as the terminal has it.
  EXPECT_NE(bytes.find("\x1b[12;60H" + std::string(kShow)), std::string::npos);
}

}  // namespace
}  // namespace platform
