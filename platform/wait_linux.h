// The door's one idle wait. Whatever can bring the door an event while it
// waits for a key (the local keyboard, the caller's line, a sysop watching
// the screen) is a wait source: it registers once, names its descriptors and,
// for what no descriptor announces (a serial line's carrier, a half-typed
// escape sequence), how soon it must look anyway. One poll over all of them,
// here, is the door's sleep.
#pragma once

#include <poll.h>

#include <span>
#include <vector>

namespace platform {

// What the sources ask for in one wait.
struct WaitSet {
  std::vector<pollfd> fds;
  int timeout = -1;  // milliseconds, -1: until an event

  void Watch(int fd, short events) { fds.push_back({fd, events, 0}); }
  // The wait ends after `milliseconds` at the latest.
  void LookWithin(int milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    if (timeout < 0 || milliseconds < timeout) timeout = milliseconds;
  }
};

struct WaitSource {
  virtual ~WaitSource() = default;
  // Adds what would bring this source an event. A question only: it
  // changes nothing, whether a wait follows or not.
  virtual void AddWaits(WaitSet& set) const = 0;
  // The wait is over; `ready` holds this source's own entries with what came
  // (revents), in the order it added them.
  virtual void Woken(std::span<const pollfd> ready) { (void)ready; }
};

// A source takes part in every wait from now until it is removed; removing
// one that is not there does nothing.
void AddWaitSource(WaitSource& source);
void RemoveWaitSource(WaitSource& source);

// Sleeps until a source's event, a signal, or `milliseconds` (-1: no bound
// of our own), whichever is first; a source may shorten the bound. True when
// those milliseconds ran out with nothing come.
bool WaitForEvents(int milliseconds);

}  // namespace platform
