// Where the text screen lives and whether it needs the retrace wait. The BIOS
// (interrupt 10h) gives the video mode: mode 7 is the monochrome screen at
// B000h, anything else the colour screen at B800h, where only a CGA, which
// answers none of the EGA/VGA queries, shows snow. Under the DESQview
// multitasker (its check: DOS set-date 2B01h with CX:DX = "DESQ") the door
// draws into the buffer DESQview gives its window.
#include "kit/screen/video_detect.h"

#include "kit/io/output.h"
#include "platform/registers.h"

namespace kit {

VideoState Video;

namespace {

constexpr std::uint8_t kMonochromeMode = 7;

platform::Registers VideoCall(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx) {
  platform::Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  platform::Intr(0x10, regs);
  return regs;
}

}  // namespace

void DetectVideo() {
  std::uint8_t mode = VideoCall(0x0F00, 0, 0).al();

  if (mode == kMonochromeMode) {
    Video.VideoSegment = 0xB000;
    Video.SnowCheck = false;
  } else {
    Video.VideoSegment = 0xB800;
    Video.SnowCheck = !IsEgaOrBetter();
  }

  Video.VideoOffset = 0;
}

bool IsEgaOrBetter() {
  if (VideoCall(0x1C00, 0, 0x0007).al() == 0x1C) return true;

  if (VideoCall(0x1200, 0x0032, 0).al() == 0x12) return true;

  return VideoCall(0x1200, 0x0010, 0xFFFF).cx != 0xFFFF;
}

void DetectDesqview() {
  platform::Registers check;
  check.es = Video.VideoSegment;
  check.di = Video.VideoOffset;
  check.cx = 0x4445;
  check.dx = 0x5351;
  check.ax = 0x2B01;
  platform::Intr(0x21, check);
  if (check.al() == 0xFF) return;

  LocalWrite("\xFE Using DesqView video address\r\n");
  platform::Registers buffer;
  buffer.set_ah(0xFE);
  buffer.es = Video.VideoSegment;
  buffer.di = Video.VideoOffset;
  platform::Intr(0x10, buffer);
  Video.VideoSegment = buffer.es;
  Video.VideoOffset = buffer.di;
}

}  // namespace kit
