// The console device's ANSI driver: what a caller's or a file's bytes do to
// the local screen, fed whole and split at every byte boundary.
#include "platform/console/ansi_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

struct RowCheck {
  int row;            // 1-based
  std::string text;   // the row's characters, trailing blanks dropped
  int attribute = -1; // of the row's first cell, -1 not checked
};

struct DriverCase {
  const char* name;
  std::string input;
  int column, row;  // expected cursor, 1-based
  std::vector<RowCheck> rows;
};

std::string RowText(const TextScreen& s, int row) {
  std::string text;
  for (int c = 0; c < kScreenColumns; ++c)
    text += static_cast<char>(s.Cells()[static_cast<std::size_t>((row - 1) * kScreenColumns + c) * 2]);
  return text.erase(text.find_last_not_of(' ') + 1);
}

constexpr int kAnsiToPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int Attribute(const TextScreen& s, int column, int row) {
  return s.Cells()[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1) * 2 + 1];
}

const std::vector<DriverCase>& Cases() {
  static const std::vector<DriverCase> cases = {
      {"text", "Hello", 6, 1, {{1, "Hello", 0x07}}},
      {"cr lf", "ab\r\ncd", 3, 2, {{1, "ab"}, {2, "cd"}}},
      {"lf keeps the column", "ab\ncd", 5, 2, {{2, "  cd"}}},
      {"wraps at column 80", std::string(80, 'x') + "y", 2, 2, {{1, std::string(80, 'x')}, {2, "y"}}},
      {"scrolls at row 25", "top" + std::string(25, '\n') + "\rend", 4, 25, {{1, ""}, {24, ""}, {25, "end"}}},
      {"last cell scrolls", "\x1b[25;80HZ", 1, 25, {{24, std::string(79, ' ') + "Z"}, {25, ""}}},
      {"backspace", "abc\b\bX\b\b\b\b", 1, 1, {{1, "aXc"}}},
      {"tab to the next multiple of 8", "a\tb", 10, 1, {{1, "a       b"}}},
      {"tab stops at column 80", "\x1b[1;78H\t", 80, 1, {}},
      {"bel rings, writes nothing", "a\x07" "b", 3, 1, {{1, "ab"}}},
      {"form feed and other controls show their glyph", "\x0c\x01\x1a", 4, 1, {{1, "\x0c\x01\x1a"}}},
      {"cursor position", "\x1b[5;10HX", 11, 5, {{5, "         X"}}},
      {"cursor position f and defaults", "\x1b[5;10f\x1b[HX", 2, 1, {{1, "X"}}},
      {"cursor position zero is one", "\x1b[0;0H", 1, 1, {}},
      {"cursor position clamps", "\x1b[99;99H", 80, 25, {}},
      {"huge parameters clamp", "\x1b[99999999999999999999;5H", 5, 25, {}},
      {"cursor moves clamp", "\x1b[10;10H\x1b[3A\x1b[2B\x1b[5C\x1b[20D\x1b[99A", 1, 1, {}},
      {"cursor move without a number is one", "\x1b[5;5H\x1b[A\x1b[C", 6, 4, {}},
      {"2J clears in the current colour and homes", "abc\x1b[44m\x1b[2J", 1, 1, {{1, "", 0x17}, {25, "", 0x17}}},
      {"0J clears to the end", "abc\r\ndef\x1b[1;2H\x1b[J", 2, 1, {{1, "a"}, {2, ""}}},
      {"K clears to the end of the line", "abcdef\r\nxyz\x1b[1;3H\x1b[K", 3, 1, {{1, "ab"}, {2, "xyz"}}},
      {"2K clears the line", "abcdef\x1b[1;3H\x1b[2K", 3, 1, {{1, ""}}},
      {"bold red on blue", "\x1b[1;31;44mX", 2, 1, {{1, "X", 0x1C}}},
      {"blink green", "\x1b[5;32mX", 2, 1, {{1, "X", 0x82}}},
      {"reset", "\x1b[1;31;44m\x1b[0mX\x1b[33m\x1b[mY", 3, 1, {{1, "XY", 0x07}}},
      {"reverse", "\x1b[7mX", 2, 1, {{1, "X", 0x70}}},
      {"bright colours", "\x1b[94mX", 2, 1, {{1, "X", 0x09}}},
      {"more than 16 parameters", "\x1b[1;2;3;4;9;10;11;12;13;14;15;16;17;18;19;20;31;44mX", 2, 1, {{1, "X", 0x0F}}},
      {"save and restore cursor", "\x1b[3;4H\x1b[s\x1b[10;10H\x1b[uX", 5, 3, {{3, "   X"}}},
      {"window title swallowed", "a\x1b]0;title\x07" "b", 3, 1, {{1, "ab"}}},
      {"clipboard swallowed, ST end", "a\x1b]52;c;SGVsbG8=\x1b\\b", 3, 1, {{1, "ab"}}},
      {"device control string swallowed", "a\x1bP1$tq\x9c\x1b\\b", 3, 1, {{1, "ab"}}},
      {"unclosed quote gives the screen back", "\x1b[0;\"" + std::string(200, 'q') + "\r\nab", 3, 2, {{2, "ab"}}},
      {"cursor report request swallowed", "a\x1b[6nb", 3, 1, {{1, "ab"}}},
      {"key reassignment never honoured", "a\x1b[65;66pb\x1b[0;68;\"dir\";13p", 3, 1, {{1, "ab"}}},
      {"private modes swallowed", "a\x1b[?25l\x1b[=7hb", 3, 1, {{1, "ab"}}},
      {"charset designation swallowed", "a\x1b(Bb", 3, 1, {{1, "ab"}}},
      {"unknown final swallowed", "a\x1b[2~b\x1b" "cc", 4, 1, {{1, "abc"}}},
      {"CAN cancels a sequence", "a\x1b[3\x18" "b", 3, 1, {{1, "ab"}}},
      {"controls act inside a sequence", "ab\x1b[\r2C", 3, 1, {{1, "ab"}}},
      {"high byte ends a sequence", "a\x1b[3\xC9" "b", 3, 1, {{1, "ab"}}},
      // Colour changes met again from other colours, some of them swapping
      // bits about (reverse, concealed).
      {"colour changes met again",
       "\x1b[1;31mA\x1b[44mB\x1b[1;31mC\x1b[7mD\x1b[1;31mE\x1b[7mF\x1b[0;5;22mG\x1b[1;31;44mH\x1b[0;5;22mI"
       "\x1b[001;31;44mJ\x1b[1;31;44mK\x1b[001;31;44mL\x1b[25mM\x1b[1;31mN\x1b[8mO\x1b[8mP\x1b[mQ\x1b[1;31m"
       "\x1b[1;22mR\x1b[31;32mS\x1b[1;31mT\x1b[1;22mU\x1b[31;32mV\x1b[1;31m",
       23, 1, {{1, "ABCDEFGHIJKLMNOPQRSTUV", 0x0C}}},
  };
  return cases;
}

void Check(const DriverCase& c, const AnsiDriver& d, const std::string& how) {
  SCOPED_TRACE(std::string(c.name) + how);
  EXPECT_EQ(d.screen.column + 1, c.column);
  EXPECT_EQ(d.screen.row + 1, c.row);
  for (const RowCheck& r : c.rows) {
    EXPECT_EQ(RowText(d.screen, r.row), r.text) << "row " << r.row;
    if (r.attribute >= 0) {
      EXPECT_EQ(Attribute(d.screen, 1, r.row), r.attribute) << "row " << r.row;
    }
  }
  EXPECT_EQ(d.parser.phase, AnsiParser::Phase::Ground);
}

TEST(AnsiDriver, CasesWholeAndSplitAtEveryByte) {
  for (const DriverCase& c : Cases()) {
    AnsiDriver whole;
    AnsiWrite(whole, c.input);
    Check(c, whole, "");

    for (std::size_t split = 1; split < c.input.size(); ++split) {
      AnsiDriver d;
      AnsiWrite(d, std::string_view(c.input).substr(0, split));
      AnsiWrite(d, std::string_view(c.input).substr(split));
      if (!std::ranges::equal(d.screen.Cells(), whole.screen.Cells()) || d.screen.column != whole.screen.column ||
          d.screen.row != whole.screen.row || d.screen.attribute != whole.screen.attribute)
        ADD_FAILURE() << c.name << ": differs when split at " << split;
    }
  }
}

// A write in one piece puts runs of glyphs at once; a byte at a time does
// not. A write that must stop below a row stops after the very byte that
// takes the cursor there, also when the cursor starts below it.
TEST(AnsiDriver, WholeWritesAndWritesAboveARowDoWhatSingleBytesDo) {
  for (const DriverCase& c : Cases()) {
    for (const std::string& start : {std::string(), std::string("\x1b[23;70H"), std::string("\x1b[25;1H")}) {
      for (int row : {1, 2, 23, 24, 25}) {
        AnsiDriver bytewise, above;
        AnsiWrite(bytewise, start);
        AnsiWrite(above, start);
        std::size_t stop = c.input.size();
        for (std::size_t i = 0; i < c.input.size(); ++i) {
          AnsiPut(bytewise, static_cast<std::uint8_t>(c.input[i]));
          if (bytewise.screen.row + 1 > row) {
            stop = i + 1;
            break;
          }
        }

        std::size_t written = AnsiWriteAbove(above, c.input, row);

        SCOPED_TRACE(std::string(c.name) + ", below row " + std::to_string(row) + ", from " + (start.empty() ? "home" : start.substr(1)));
        EXPECT_EQ(written, stop);
        EXPECT_TRUE(std::ranges::equal(above.screen.Cells(), bytewise.screen.Cells()));
        EXPECT_EQ(above.screen.column, bytewise.screen.column);
        EXPECT_EQ(above.screen.row, bytewise.screen.row);
        EXPECT_EQ(above.screen.attribute, bytewise.screen.attribute);
        EXPECT_EQ(above.parser.phase, bytewise.parser.phase);
      }
    }
  }
}

TEST(AnsiDriver, BellIsCountedForThePresenter) {
  AnsiDriver d;
  AnsiWrite(d, "\x07\x07\x1b]0;x\x07");
  EXPECT_EQ(d.screen.bells, 2u);  // the BEL that ends a control string is no ring
}

TEST(AnsiDriver, ScrollFillsTheNewRowInTheCurrentColour) {
  AnsiDriver d;
  AnsiWrite(d, "\x1b[44m\x1b[25;1H\n");
  EXPECT_EQ(Attribute(d.screen, 1, 25), 0x17);
  EXPECT_EQ(Attribute(d.screen, 1, 24), 0x07);
}

// Many scrolls, of the whole screen and of a window above two rows that
// stay.
TEST(AnsiDriver, LongScrollsKeepEveryRowInItsPlace) {
  std::string lines;
  for (int n = 0; n < 250; ++n) lines += (n ? "\r\n" : "") + std::string("\x1b[3") + std::to_string(n % 8) + "mL" + std::to_string(n);

  AnsiDriver whole;
  AnsiWrite(whole, lines);
  EXPECT_EQ(RowText(whole.screen, 1), "L225");
  EXPECT_EQ(RowText(whole.screen, 25), "L249");
  EXPECT_EQ(Attribute(whole.screen, 1, 1), kAnsiToPcColour[225 % 8]);

  AnsiDriver window;
  AnsiWrite(window, "\x1b[24;1H\x1b[44mstatus one\r\nstatus two\x1b[0m\x1b[H");
  AnsiWriteScrolling(window, lines, 23);
  EXPECT_EQ(RowText(window.screen, 1), "L227");
  EXPECT_EQ(RowText(window.screen, 23), "L249");
  EXPECT_EQ(RowText(window.screen, 24), "status one");
  EXPECT_EQ(RowText(window.screen, 25), "status two");
  EXPECT_EQ(Attribute(window.screen, 1, 24), 0x17);
  // The window's new rows keep the colours of the last row before them.
  EXPECT_EQ(Attribute(window.screen, 10, 23), 0x07);
  EXPECT_EQ(window.screen.row, 22);
}

}  // namespace
}  // namespace platform
