// Date, time of day and waiting. ReleaseTimeSlice is the idle call that every
// key wait makes once per pass, so a door at a prompt uses next to no processor.
#pragma once

#include <cstdint>

namespace platform {

struct Date {
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0, dayOfWeek = 0;
};

struct TimeOfDay {
  std::uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

struct Clock {
  virtual ~Clock() = default;
  virtual Date GetDate() = 0;
  virtual TimeOfDay GetTime() = 0;
  virtual void Delay(unsigned milliseconds) = 0;
  // Sleeps until a wait source has an event (platform/wait_linux.h), and never
  // past the next minute of the time of day.
  virtual void ReleaseTimeSlice() = 0;
  // How far the time of day is ahead of UTC now; a clock that knows no zone
  // keeps UTC.
  virtual int UtcOffsetMinutes() { return 0; }
  // A count of milliseconds that only goes forward, for measuring a wait;
  // a clock with nothing better counts from the time of day.
  virtual std::uint64_t Milliseconds() {
    TimeOfDay t = GetTime();
    return ((t.hour * 60u + t.minute) * 60u + t.second) * 1000u + t.hundredths * 10u;
  }
};

Date GetDate();
TimeOfDay GetTime();
// Both flush the console and the transmit buffer first: what the door has said
// must be visible while it waits.
void Delay(unsigned milliseconds);
void ReleaseTimeSlice();
int UtcOffsetMinutes();
std::uint64_t Milliseconds();
// The same flush without a wait, for what must be seen before slow work.
void ShowOutput();

}  // namespace platform
