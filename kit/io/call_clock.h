// The call clock: the output and input operations call ClockTick over and
// over; at each new five-second slot it redraws the status bar, at each new
// wall-clock minute it counts the caller's time and the idle allowance, and in
// remote mode it watches carrier. Exit codes 1, 2 and 3 are raised here.
#pragma once

#include <cstdint>

namespace kit {

struct ClockState {
  std::uint16_t LastSlot = 0;
  std::uint16_t LastMinute = 0;
};

extern ClockState Clock;

void ClockTick();
void MinuteTick();

}  // namespace kit
