// The one record of the call. It starts all zero; the start-up values below
// are what the door may rely on before the drop file has been read: a local
// caller with five minutes, snoop on, the status bar on page 1 but not shown.
#include "kit/bbs/door_context.h"

#include <string_view>

#include "kit/io/kit_startup.h"

namespace kit {

DoorContext Kit;

namespace {
void NoExitHook() {}
}  // namespace

void ApplyStartupValues(DoorContext& context) {
  // OUTBUFF is read before the start values are given, so it survives them.
  bool bufferedOutput = context.BufferedOutput;

  context = DoorContext{};
  context.BufferedOutput = bufferedOutput;

  context.LocalMode = true;
  context.MinutesLeft = 5;
  context.Snoop = true;
  context.StatusPage = 1;
  context.LineText = std::string_view("01");
  context.StartDate = DateText().View();
  context.StartTime = TimeText().View();
  context.HotKeys = MakeKeySet(std::string_view("\0", 1));
  context.InactivityLimit = 5;
  context.InactivityLeft = 5;
  context.CurrentForeground = 15;
  context.CurrentBackground = 0;
  context.ExitHook = NoExitHook;
}

}  // namespace kit
