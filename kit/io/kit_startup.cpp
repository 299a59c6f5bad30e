// Kit start-up, once, before the door's own start-up: file sharing, video
// detection, the environment switches OUTBUFF, RASEM and KQ_DEBUG, the door
// context's start values, the exit procedure and the banner. It leaves the
// kit in local mode with plain text, so everything said before the drop file
// is read reaches the local screen only.
#include "kit/io/kit_startup.h"

#include <cstdint>
#include <optional>
#include <string>

#include "kit/bbs/door_context.h"
#include "kit/bbs/dorinfo.h"
#include "kit/io/call_clock.h"
#include "kit/io/fossil.h"
#include "kit/io/helpers.h"
#include "kit/io/output.h"
#include "kit/screen/video_detect.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/registers.h"
#include "platform/runtime.h"

namespace kit {

namespace {

std::string Environment(std::string_view name) {
  std::optional<std::string> value = platform::GetEnv(name);
  return value ? *value : std::string();
}

bool SwitchIsOn(std::string_view value) { return UpperText(value) == "ON"; }

void PrepareFileSharing() {
  if ((platform::DosVersion() & 0xFF) <= 2) return;

  platform::Registers share;
  share.ax = 0x1000;
  platform::Intr(0x2F, share);
  if (share.al() != 0xFF) return;

  platform::Registers retry;
  retry.ax = 0x440B;
  retry.dx = 8;
  retry.cx = 10;
  platform::Intr(0x21, retry);
}

Text<2> TwoDigits(unsigned value) {
  value %= 100;
  const char digits[] = {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
  return std::string_view(digits, 2);
}

}  // namespace

void KitStartup() {
  DetectVideo();
  DetectDesqview();

  Text<12> outbuff = Environment("OUTBUFF");
  Kit.BufferedOutput = SwitchIsOn(outbuff);
  if (!Kit.BufferedOutput) FossilFlowControl();
  Text<45> rasem = Environment("RASEM");

  ApplyStartupValues(Kit);
  Clock = ClockState{};
  ResetFossilState();

  platform::SetExitProc(KitExitProcedure);

  // RASEM is proven only now, in local mode with the start values given and
  // the exit procedure in place: a directory that cannot be entered is then
  // reported on the local screen and ends the door with code 6, instead of
  // the first clock tick ending it with code 2 and no word said.
  if (!rasem.empty()) ProvenPath(rasem);

  PrepareFileSharing();

  Kit.DebugLog = SwitchIsOn(Environment("KQ_DEBUG"));
  if (Kit.DebugLog) LocalLine(0, 15, 0, "Debugging Log enabled - KQ_DEBUG.LOG");

  ClearScreen();

  NewLine();
  LocalLine(0, 15, 0, "\xFE Compiled Using VARide Version 3.2 Feb 26, 1992");
}

Text<8> DateText() {
  platform::Date date = platform::GetDate();
  return Join({TwoDigits(date.month), "-", TwoDigits(date.day), "-", TwoDigits(date.year)});
}

Text<8> TimeText() {
  platform::TimeOfDay time = platform::GetTime();
  return Join({TwoDigits(time.hour), ":", TwoDigits(time.minute), ":", TwoDigits(time.second)});
}

}  // namespace kit
