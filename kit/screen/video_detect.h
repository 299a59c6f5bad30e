// Where the text screen's cells live and whether touching them needs the
// retrace wait of old colour adapters; the multitasker's window buffer.
#pragma once

#include <cstdint>

namespace kit {

struct VideoState {
  std::uint16_t VideoSegment = 0xB800;
  std::uint16_t VideoOffset = 0;
  bool SnowCheck = false;
};

extern VideoState Video;

void DetectVideo();
bool IsEgaOrBetter();
void DetectDesqview();

}  // namespace kit
