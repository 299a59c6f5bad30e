// The clock from the system's local time, and the idle wait. A waiting door
// has nothing to do between an event and the next wall-clock minute (the
// status bar shows minutes, and every watchdog counts them), so it sleeps
// until the minute turns unless a wait source wakes it sooner.
#include <time.h>

#include "platform/clock.h"
#include "platform/clock_linux.h"
#include "platform/wait_linux.h"

namespace platform {

namespace {

// Just past the boundary, so the tick after the wait sees the new minute.
int MillisecondsToNextMinute() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm t;
  localtime_r(&now.tv_sec, &t);
  int second = t.tm_sec < 60 ? t.tm_sec : 59;
  return (60 - second) * 1000 - static_cast<int>(now.tv_nsec / 1000000L) + 1;
}

class LinuxClock : public Clock {
 public:
  Date GetDate() override {
    struct tm t = Now();
    return {static_cast<std::uint16_t>(t.tm_year + 1900), static_cast<std::uint8_t>(t.tm_mon + 1),
            static_cast<std::uint8_t>(t.tm_mday), static_cast<std::uint8_t>(t.tm_wday)};
  }

  TimeOfDay GetTime() override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t;
    localtime_r(&ts.tv_sec, &t);
    return {static_cast<std::uint8_t>(t.tm_hour), static_cast<std::uint8_t>(t.tm_min),
            static_cast<std::uint8_t>(t.tm_sec), static_cast<std::uint8_t>(ts.tv_nsec / 10000000)};
  }

  void Delay(unsigned milliseconds) override {
    struct timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {
    }
  }

  void ReleaseTimeSlice() override { WaitForEvents(MillisecondsToNextMinute()); }

  std::uint64_t Milliseconds() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
  }

  int UtcOffsetMinutes() override {
    struct tm t = Now();
    return static_cast<int>(t.tm_gmtoff / 60);
  }

 private:
  static struct tm Now() {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    return t;
  }
};

}  // namespace

Clock& LinuxClockService() {
  static LinuxClock clock;
  return clock;
}

}  // namespace platform
