// The lock alone decides who holds it. The queue file beside it only keeps
// the waiters roughly in order and lets them see progress: it holds two
// counts, the tickets handed out and the turns taken (every run that takes
// the lock adds one). A waiter tries for the lock when its ticket is near
// the turns, and, so that a killed waiter's ticket never holds the line up,
// also when the turns have not moved for a moment. A queue file that is
// held, damaged or cannot be written costs the order, never the lock.
#include "kit/bbs/lock_wait.h"

#include <charconv>
#include <optional>
#include <string>

#include "kit/io/call_clock.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/runtime.h"

namespace kit {

namespace {

// How many tickets ahead of the turns may try at once; each try costs a
// look at the lock, and a ticket whose run died is passed by the ones
// behind it.
constexpr std::uint64_t kWindow = 4;
// Turns that stand still this long let every waiter try.
constexpr std::uint64_t kStraggleMs = 300;
// A look at the queue file's own lock; the longest a waiter far back in
// the line sleeps between looks.
constexpr unsigned kNearMs = 1, kFarMostMs = 200;
// The queue file's own lock is held for a read and a write.
constexpr int kQueueTries = 50;

// What earlier waits of this run spent of the allowance.
unsigned Spent = 0;

struct Counts {
  std::uint64_t tickets = 0, turns = 0;
};

std::string QueueName(std::string_view lockName) {
  std::string name(lockName);
  std::string::size_type dir = name.find_last_of("\\/:");
  std::string::size_type dot = name.rfind('.');
  if (dot != std::string::npos && (dir == std::string::npos || dot > dir)) name.erase(dot);
  return name + ".QUE";
}

bool ReadCounts(platform::FileHandle queue, Counts& counts) {
  char text[64];
  std::size_t got = 0;
  if (platform::Seek(queue, 0) != platform::kOk || platform::Read(queue, text, sizeof text, got) != platform::kOk)
    return false;
  if (got == 0) {
    counts = Counts{};
    return true;
  }
  const char* end = text + got;
  auto first = std::from_chars(text, end, counts.tickets);
  if (first.ec != std::errc() || first.ptr == end || *first.ptr != ' ') return false;
  auto second = std::from_chars(first.ptr + 1, end, counts.turns);
  return second.ec == std::errc();
}

// Under the queue file's own lock: the counts read, changed and written
// back. False when the lock stays held or the file will not take them.
template <typename Change>
bool UpdateCounts(platform::FileHandle queue, Change change, Counts& counts) {
  int tries = 0;
  while (platform::TryLock(queue) != platform::kOk) {
    if (++tries == kQueueTries) return false;
    platform::Delay(kNearMs);
  }
  bool ok = ReadCounts(queue, counts);
  if (ok) {
    change(counts);
    // Fixed width, so a write never leaves the end of a longer one behind.
    char text[48];
    auto a = std::to_chars(text, text + 20, counts.tickets);
    std::string line(text, a.ptr);
    line.insert(0, 20 - line.size(), '0');
    auto b = std::to_chars(text, text + 20, counts.turns);
    std::string turns(text, b.ptr);
    line += " " + std::string(20 - turns.size(), '0') + turns + "\n";
    ok = platform::Seek(queue, 0) == platform::kOk && platform::Write(queue, line.data(), line.size()) == platform::kOk;
  }
  platform::Unlock(queue);
  return ok;
}

struct Queue {
  platform::FileHandle handle = -1;
  ~Queue() {
    if (handle >= 0) platform::Close(handle);
  }
};

}  // namespace

LockWaitEnd WaitForLock(const LockWaiter& w) {
  unsigned allowance = w.allowanceMs < LockAllowanceLeft() ? w.allowanceMs : LockAllowanceLeft();
  std::uint64_t lastMove = platform::Milliseconds();
  std::uint64_t turns = w.turns ? w.turns() : 0;
  // Slept since the last move: a clock that the sleeps do not move (or one
  // that moves less than they last) still ends the wait.
  std::uint64_t slept = 0;
  for (;;) {
    std::uint64_t now = platform::Milliseconds();
    std::uint64_t still = now - lastMove > slept ? now - lastMove : slept;
    bool inReach = w.ticket == 0 || w.ticket <= turns + kWindow || still >= kStraggleMs;
    if (inReach && w.take()) return LockWaitEnd::Taken;
    if (w.stop && w.stop()) return LockWaitEnd::Stopped;
    if (still >= allowance) {
      Spent += allowance;
      return LockWaitEnd::Stalled;
    }
    if (w.inCall) ClockTick();

    // Far back in the line, a waiter looks less often: the line moves a
    // turn at a time.
    unsigned sleep = w.lookEveryMs;
    if (!inReach) {
      std::uint64_t behind = w.ticket - turns - kWindow;
      sleep = behind > kFarMostMs ? kFarMostMs : static_cast<unsigned>(behind);
    }
    platform::Delay(sleep);
    slept += sleep;

    if (w.turns) {
      std::uint64_t seen = w.turns();
      if (seen != turns) {
        turns = seen;
        lastMove = platform::Milliseconds();
        slept = 0;
      }
    }
  }
}

LockWaitEnd TakeFileLock(std::string_view lockName, platform::FileHandle handle, bool inCall) {
  Queue queue;
  std::string queueName = QueueName(lockName);
  if (platform::TryLock(handle) != platform::kOk) {
    LockWaiter w;
    w.inCall = inCall;
    w.take = [handle] { return platform::TryLock(handle) == platform::kOk; };
    Counts counts;
    if (platform::Open(queueName, platform::OpenMode::LockFile, queue.handle) == platform::kOk &&
        UpdateCounts(queue.handle, [](Counts& c) { ++c.tickets; }, counts)) {
      w.ticket = counts.tickets;
      // A look that cannot be read (cut by a write) is no move of the line.
      platform::FileHandle q = queue.handle;
      w.turns = [q, last = counts.turns]() mutable {
        Counts seen;
        if (ReadCounts(q, seen)) last = seen.turns;
        return last;
      };
    }
    if (LockWaitEnd end = WaitForLock(w); end != LockWaitEnd::Taken) {
      // A last try, after the queue file is closed, so that the failure the
      // caller reports is the lock's.
      platform::Close(queue.handle);
      queue.handle = -1;
      if (platform::TryLock(handle) != platform::kOk) return end;
    }
  }

  // A turn taken: the waiters see the line move. A lock nobody has waited
  // for has no queue file, and its takers write nothing.
  if (queue.handle < 0 && (platform::KindOf(queueName) != platform::EntryKind::File ||
                           platform::Open(queueName, platform::OpenMode::LockFile, queue.handle) != platform::kOk))
    return LockWaitEnd::Taken;
  Counts counts;
  UpdateCounts(queue.handle, [](Counts& c) { ++c.turns; }, counts);
  return LockWaitEnd::Taken;
}

unsigned LockStallMs() {
  static const unsigned stall = [] {
    std::optional<std::string> text = platform::GetEnv("KQ_LOCK_STALL");
    unsigned ms = 0;
    if (!text) return kLockStallMs;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), ms);
    bool whole = error == std::errc() && end == text->data() + text->size();
    return whole && ms >= 100 && ms <= kLockStallMs ? ms : kLockStallMs;
  }();
  return stall;
}

unsigned LockAllowanceLeft() { return Spent >= LockStallMs() ? 0 : LockStallMs() - Spent; }

void ResetLockAllowance() { Spent = 0; }

}  // namespace kit
