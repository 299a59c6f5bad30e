#include "platform/serial/utf8_probe_linux.h"

#include <poll.h>

namespace platform::serial {

namespace {

// The longest the door waits for a terminal to say what it is.
constexpr auto kAskWait = milliseconds(1000);

// The next cursor report to come, or false (and one owed) at `end`.
bool AwaitCursorReport(Port& port, SteadyClock::time_point end, CursorReport& report) {
  Drain(port);
  for (;;) {
    PollLine(port, true);
    if (TakeCursorReport(port.receive, port.receivePos, report)) return true;
    if (!port.carrier || SteadyClock::now() >= end) break;
    WaitFor(port.link.in, POLLIN, MillisecondsUntil(end, kWaitSlice));
    Drain(port);
  }
  ++port.reportsOwed;
  return false;
}

}  // namespace

bool ProbeUtf8(Port& port) {
  auto end = SteadyClock::now() + kAskWait;
  CursorReport before, after;
  AppendBlock(port, kCursorQuestion);
  if (!AwaitCursorReport(port, end, before)) return false;

  AppendBlock(port, kWidthProbe);
  bool answered = AwaitCursorReport(port, end, after);

  AppendBlock(port, ProbeCleanup(before, answered ? &after : nullptr));
  Drain(port);

  return answered && AnsweredAsUtf8(before, after);
}

}  // namespace platform::serial
