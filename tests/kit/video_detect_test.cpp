// Finding the text screen: the video mode, the EGA/VGA queries that decide
// the retrace wait, and the DESQview window buffer.
#include <gtest/gtest.h>

#include <string>

#include "kit/screen/video_detect.h"
#include "tests/fakes/fakes.h"

namespace {

using kit::Video;

TEST(VideoDetect, ModeAndAdapterDecideSegmentAndSnow) {
  enum Adapter { Vga, Mcga, Ega, Cga };
  struct Case {
    const char* name;
    std::uint8_t mode;
    Adapter adapter;
    std::uint16_t segment;
    bool snow;
  } cases[] = {
      {"mono", 7, Cga, 0xB000, false},  {"vga", 3, Vga, 0xB800, false},
      {"mcga", 3, Mcga, 0xB800, false}, {"ega", 3, Ega, 0xB800, false},
      {"cga", 3, Cga, 0xB800, true},
  };
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    Video.VideoOffset = 0x44;
    fake.console.videoAnswer = [&](platform::Registers& regs) {
      if (regs.ah() == 0x0F) regs.set_al(c.mode);
      if (c.adapter == Vga && regs.ax == 0x1C00 && regs.cx == 7) regs.set_al(0x1C);
      if (c.adapter == Mcga && regs.ax == 0x1200 && regs.bl() == 0x32) regs.set_al(0x12);
      if (c.adapter == Ega && regs.ah() == 0x12 && regs.bl() == 0x10) regs.cx = 0x0003;
    };

    kit::DetectVideo();

    EXPECT_EQ(Video.VideoSegment, c.segment) << c.name;
    EXPECT_EQ(Video.SnowCheck, c.snow) << c.name;
    EXPECT_EQ(Video.VideoOffset, 0) << c.name;
  }
}

TEST(VideoDetect, DesqviewGivesItsWindowBuffer) {
  fakes::FakePlatform fake;
  fake.environment.desqview = true;
  fake.console.videoAnswer = [](platform::Registers& regs) {
    if (regs.ah() == 0xFE && regs.es == 0xB800 && regs.di == 0) regs.es = 0x5000, regs.di = 0x20;
  };

  kit::DetectDesqview();

  EXPECT_EQ(Video.VideoSegment, 0x5000);
  EXPECT_EQ(Video.VideoOffset, 0x20);
  EXPECT_EQ(fake.console.output, "\xFE Using DesqView video address\r\n");
  const auto& check = fake.environment.dosCalls.back();
  EXPECT_EQ(check.ax, 0x2B01);
  EXPECT_EQ(check.cx, 0x4445);
  EXPECT_EQ(check.dx, 0x5351);
}

TEST(VideoDetect, WithoutDesqviewNothingChangesAndNothingIsShown) {
  fakes::FakePlatform fake;
  kit::DetectDesqview();
  EXPECT_EQ(Video.VideoSegment, 0xB800);
  EXPECT_EQ(Video.VideoOffset, 0);
  EXPECT_TRUE(fake.console.output.empty());
  EXPECT_TRUE(fake.console.videoCalls.empty());
}

}  // namespace
