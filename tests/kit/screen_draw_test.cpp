// Drawing into the cells: the status bar's fill, scrolling under the bar,
// overlapping moves, text running past column 80, the retrace wait, and a
// drawing address with an offset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/screen/screen_draw.h"
#include "kit/screen/video_detect.h"
#include "tests/fakes/fakes.h"

namespace {

void Pattern(fakes::FakeConsole& console) {
  for (int i = 0; i < 80 * 25; ++i) {
    console.Cells()[i * 2] = static_cast<std::uint8_t>('!' + i % 90);
    console.Cells()[i * 2 + 1] = static_cast<std::uint8_t>(i / 80 + 1);
  }
}

TEST(ScreenDraw, FillBlockPaintsTheBarRowsOnly) {
  fakes::FakePlatform fake;
  Pattern(fake.console);
  std::uint8_t before[platform::kVideoBytes];
  std::memcpy(before, fake.console.Cells(), sizeof before);

  kit::FillBlock(1, 24, 80, 25, 0, 7);

  for (int c = 1; c <= 80; ++c)
    for (int r : {24, 25}) {
      EXPECT_EQ(fake.console.CharAt(c, r), ' ');
      EXPECT_EQ(fake.console.AttrAt(c, r), 0x70);
    }
  EXPECT_EQ(std::memcmp(before, fake.console.Cells(), 23 * 160), 0);
}

TEST(ScreenDraw, ScrollBlockUpMovesRowsAndBlanksTheLastKeepingItsColours) {
  fakes::FakePlatform fake;
  Pattern(fake.console);
  fakes::FakeConsole before = fake.console;

  kit::ScrollBlockUp(1, 1, 80, 23);

  for (int r = 1; r <= 22; ++r) EXPECT_EQ(fake.console.Row(r), before.Row(r + 1)) << r;
  EXPECT_EQ(fake.console.AttrAt(1, 22), 23);
  EXPECT_EQ(fake.console.Row(23), std::string(80, ' '));
  EXPECT_EQ(fake.console.AttrAt(80, 23), 23);
  EXPECT_EQ(std::memcmp(before.Cells() + 23 * 160, fake.console.Cells() + 23 * 160, 2 * 160), 0);
  EXPECT_EQ(fake.console.WhereX(), 1);
  EXPECT_EQ(fake.console.WhereY(), 1);
}

TEST(ScreenDraw, OverlappingMoveEqualsACopyThroughABuffer) {
  struct Case {
    std::uint8_t x1, y1, x2, y2, toColumn, toRow;
  } cases[] = {{1, 1, 10, 5, 3, 2}, {5, 5, 20, 10, 2, 3}, {1, 1, 80, 24, 1, 2}};
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    Pattern(fake.console);
    fakes::FakeConsole expected = fake.console;
    for (int r = c.y1; r <= c.y2; ++r)
      for (int col = c.x1; col <= c.x2; ++col) {
        int from = ((r - 1) * 80 + (col - 1)) * 2;
        int to = ((r - c.y1 + c.toRow - 1) * 80 + (col - c.x1 + c.toColumn - 1)) * 2;
        expected.Cells()[to] = fake.console.Cells()[from];
        expected.Cells()[to + 1] = fake.console.Cells()[from + 1];
      }

    kit::MoveBlock(c.x1, c.y1, c.x2, c.y2, c.toColumn, c.toRow);

    EXPECT_EQ(std::memcmp(expected.Cells(), fake.console.Cells(), platform::kVideoBytes), 0)
        << int(c.x1) << "," << int(c.y1);
  }
}

TEST(ScreenDraw, TextPastColumnEightyRunsOnWithoutMovingTheCursor) {
  fakes::FakePlatform fake;
  fake.console.GotoXY(40, 12);
  kit::WriteAt(78, 3, 0x1F, "abcde");
  EXPECT_EQ(fake.console.Row(3).substr(77), "abc");
  EXPECT_EQ(fake.console.Row(4).substr(0, 3), "de ");
  EXPECT_EQ(fake.console.AttrAt(2, 4), 0x1F);
  EXPECT_EQ(fake.console.WhereX(), 40);
  EXPECT_EQ(fake.console.WhereY(), 12);

  kit::WriteCharsAt(1, 4, "XY");
  EXPECT_EQ(fake.console.CharAt(1, 4), 'X');
  EXPECT_EQ(fake.console.AttrAt(1, 4), 0x1F);
  EXPECT_EQ(kit::CharRun(0, '-').size(), 0u);
  EXPECT_EQ(kit::CharRun(81, '-').Str(), "-");
}

TEST(ScreenDraw, SnowCheckWaitsForARetraceBeforeEveryCell) {
  struct Case {
    std::deque<std::uint8_t> port;
    std::size_t readsForTheFirstCell;
  } cases[] = {
      {{0x08}, 1},                    // vertical retrace: at once
      {{0x00, 0x00, 0x01}, 3},        // wait for the next horizontal retrace
      {{0x01, 0x01, 0x00, 0x01}, 4},  // let a retrace already under way pass first
  };
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    kit::Video.SnowCheck = true;
    fake.console.portSequence = c.port;
    kit::WriteAt(1, 1, 0x07, "ab");
    EXPECT_EQ(fake.console.portReads.size(), c.readsForTheFirstCell + 1);
    for (auto port : fake.console.portReads) EXPECT_EQ(port, 0x3DA);
    EXPECT_EQ(fake.console.CharAt(2, 1), 'b');
  }

  fakes::FakePlatform fake;
  kit::WriteAt(1, 1, 0x07, "ab");
  EXPECT_TRUE(fake.console.portReads.empty());
}

TEST(ScreenDraw, DrawingHonoursTheVideoOffset) {
  fakes::FakePlatform fake;
  kit::Video.VideoSegment = 0x5000;
  kit::Video.VideoOffset = 0x20;
  kit::WriteAt(2, 1, 0x70, "Q");
  EXPECT_EQ(fake.console.desqview[0x20 + 2], 'Q');
  EXPECT_EQ(fake.console.desqview[0x20 + 3], 0x70);
  EXPECT_EQ(fake.console.CharAt(2, 1), ' ');
}

}  // namespace
