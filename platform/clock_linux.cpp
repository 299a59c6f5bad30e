// The clock from the system's local time, and the idle wait: a poll on the
// keyboard, the caller's line and the local screen's watchers, never past the
// next whole second, so the call clock still sees every second while the door
// sleeps between keys. Keys and the line wake it at once (and a watcher is
// served as soon as it asks); the bound only matters for what no descriptor
// announces (a serial line's carrier, a half-typed escape sequence), and 250 ms
// keeps a waiting door's processor use far below a thousandth of a core.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/clock_linux.h"
#include "platform/keyboard/keyboard_linux.h"
#include "platform/services.h"
#include "platform/watch/watch_server.h"

namespace platform {

namespace {

constexpr int kMaxIdleMilliseconds = 250;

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

  void ReleaseTimeSlice() override {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int toNextSecond = static_cast<int>((1000000000L - now.tv_nsec) / 1000000L) + 1;
    int timeout = std::clamp(toNextSecond, 1, kMaxIdleMilliseconds);
    int escape = LinuxKeyboardWaitHint();
    if (escape >= 0) timeout = std::min(timeout, std::max(escape, 1));

    fds_.clear();
    int keyboard = LinuxKeyboardDescriptor();
    if (keyboard >= 0) fds_.push_back(keyboard);
    if (Installed().serial) Installed().serial->WaitDescriptors(fds_);

    polls_.clear();
    for (int fd : fds_) polls_.push_back({fd, POLLIN, 0});
    AddWatchPolls(polls_);
    if (poll(polls_.data(), polls_.size(), timeout) > 0) ServeWatchers(polls_.data(), polls_.size());
  }

 private:
  static struct tm Now() {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    return t;
  }

  std::vector<int> fds_;
  std::vector<pollfd> polls_;
};

}  // namespace

Clock& LinuxClockService() {
  static LinuxClock clock;
  return clock;
}

}  // namespace platform
