// Waiting for a lock that other nodes share (the message files' save lock,
// the history's, the uplink's busy flag). A wait is bounded by progress, not
// by the clock: while other runs take the lock and let it go, a waiter keeps
// its place and waits on; only a holder that lets nobody in for the stall
// allowance ends the wait. The allowance is one for the whole run: a run
// that has waited it out once does not wait it out again.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/files/files.h"

namespace kit {

// The few seconds a holder may let nobody in before a waiter gives up.
inline constexpr unsigned kLockStallMs = 5000;
// The same, read once from KQ_LOCK_STALL (milliseconds, 100 to 5000) when
// that is set, else kLockStallMs: tests that wait the bound out shorten it.
unsigned LockStallMs();

enum class LockWaitEnd { Taken, Stalled, Stopped };

struct LockWaiter {
  // Tries once; true when this run holds the lock now.
  std::function<bool()> take;
  // A count that moves whenever the lock changes hands, as far as this run
  // can see; none: no progress is ever seen, and the wait is by the clock.
  std::function<std::uint64_t()> turns;
  // True ends the wait without the lock.
  std::function<bool()> stop;
  // Our place: try only while `turns` is within reach of it (0: no place).
  std::uint64_t ticket = 0;
  // In a call the call clock, carrier and the signals are watched; outside
  // one the signals are.
  bool inCall = false;
  // The most of the run's allowance this wait may use.
  unsigned allowanceMs = LockStallMs();
  // How often a waiter in reach of the lock looks again.
  unsigned lookEveryMs = 1;
};

LockWaitEnd WaitForLock(const LockWaiter& waiter);

// The lock of an open lock file, waited for in turn with the other runs
// through a queue file beside it (VEXOMSG.LCK queues in VEXOMSG.QUE).
LockWaitEnd TakeFileLock(std::string_view lockName, platform::FileHandle handle, bool inCall);

// What is left of this run's allowance, in milliseconds.
unsigned LockAllowanceLeft();
// A new run's allowance, for a process that runs the door again (tests).
void ResetLockAllowance();

}  // namespace kit
