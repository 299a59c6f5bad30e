// What the presenter sends the sysop's terminal for a change of the cells.
#include "platform/console/presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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

}  // namespace
}  // namespace platform
