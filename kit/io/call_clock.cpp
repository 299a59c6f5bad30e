// The call clock. There is no timer interrupt: output and input call
// ClockTick over and over, and it compares the time of day with what it saw
// last. A new five-second slot of the hour redraws the status bar; a new
// minute of the day counts the caller's time and, during a key wait, the idle
// allowance. Only a change is tested, so midnight is an ordinary boundary and
// the first tick after start-up counts as a minute.
#include "kit/io/call_clock.h"

#include <limits>

#include "kit/bbs/door_context.h"
#include "kit/io/fossil.h"
#include "kit/screen/status_bar.h"
#include "platform/clock.h"
#include "platform/control_bytes.h"
#include "platform/runtime.h"

namespace kit {

ClockState Clock;

namespace {

using platform::kBel;

}  // namespace

void ClockTick() {
  platform::CheckSignals();
  platform::TimeOfDay now = platform::GetTime();

  auto slot = static_cast<std::uint16_t>((now.minute * 60 + now.second) / 5);
  if (slot != Clock.LastSlot) {
    Clock.LastSlot = slot;
    if (Kit.StatusLineOn) DrawStatusBar();
  }

  auto minute = static_cast<std::uint16_t>(now.hour * 60 + now.minute);
  if (minute != Clock.LastMinute) {
    Clock.LastMinute = minute;
    MinuteTick();
  }

  if (!Kit.LocalMode && !FossilCarrier()) platform::Halt(platform::kCarrierLost);
}

void MinuteTick() {
  // The drop file may say -32768 (or 32768, which is the same 16 bits): the
  // count stays at or below 0 instead of wrapping round to 32767.
  if (Kit.MinutesLeft > std::numeric_limits<std::int16_t>::min())
    Kit.MinutesLeft = static_cast<std::int16_t>(Kit.MinutesLeft - 1);

  if (Kit.StatusLineOn) DrawStatusBar();

  if (Kit.MinutesLeft < 1) platform::Halt(platform::kTimeUsedUp);

  if (!Kit.WaitingForKey) return;
  Kit.InactivityLeft = static_cast<std::uint8_t>(Kit.InactivityLeft - 1);
  if (Kit.InactivityLeft == 1) FossilSend(kBel);
  if (Kit.InactivityLeft == 0) {
    for (int bell = 0; bell < 3; ++bell) FossilSend(kBel);
    platform::Delay(1000);
    platform::Halt(platform::kIdleTooLong);
  }
}

}  // namespace kit
