#include "platform/block_writer.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// What the writer holds at most: a few blocks, so that a moment's delay on
// either side does not hold up the other.
constexpr std::size_t kHeldMost = 16 * 1024;
// How long the door looks out for room, then waits for it, before it falls
// back to sending itself (and waiting for room the usual way, with its
// timeout); and how long the writer looks out for the next block before it
// sleeps.
constexpr auto kOfferSpin = std::chrono::microseconds(200);
constexpr auto kOfferWait = std::chrono::milliseconds(100);
constexpr auto kLookOut = std::chrono::microseconds(200);
// A line that takes nothing is looked at again this often, so the door can
// take its bytes back.
constexpr int kFullLinePollMs = 1;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Waits until `done` or the time is up; answers `done`.
template <typename Done>
bool SpinFor(std::chrono::microseconds most, Done done) {
  auto end = SteadyClock::now() + most;
  for (unsigned n = 1; !done(); ++n) {
    CpuRelax();
    if (n % 64 == 0 && SteadyClock::now() >= end) return done();
  }
  return true;
}

}  // namespace

// Only the door's thread hears signals: a hang-up must wake its waits. Faults
// stay open so that a crash still gives the terminal back.
BlockWriter::BlockWriter(int socket) : socket_(socket) {
  sigset_t all, previous;
  sigfillset(&all);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, signal);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

BlockWriter::~BlockWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    stop_.store(true, std::memory_order_relaxed);
  }
  wake_.notify_one();
  thread_.join();
}

bool BlockWriter::Offer(std::string& block) {
  if (failed_.load(std::memory_order_acquire)) return false;
  auto room = [&] { return held_.load(std::memory_order_acquire) + block.size() <= kHeldMost; };
  bool roomNow = room() || SpinFor(kOfferSpin, room);

  bool asleep;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A line that takes less than the door sends: wait for room a while, as
    // a transmit waits for it, before the driver's own wait takes over.
    if (!roomNow && !done_.wait_for(lock, kOfferWait, [&] { return room() || failed_.load(); })) return false;
    if (failed_.load(std::memory_order_relaxed)) return false;
    held_.fetch_add(block.size(), std::memory_order_relaxed);
    // Mostly the writer has taken the queue: then the block is handed over
    // as it is, not copied.
    if (queued_.empty()) {
      queued_.swap(block);
    } else {
      queued_.append(block);
    }
    asleep = asleep_;
  }
  block.clear();
  if (asleep) wake_.notify_one();
  return true;
}

bool BlockWriter::TakeBack(std::string& unsent) {
  unsent.clear();
  // A writer that has sent all it was given leaves nothing to take back: the
  // usual case, and the one every other call of the driver meets.
  if (Holding()) {
    std::unique_lock<std::mutex> lock(mutex_);
    stop_.store(true, std::memory_order_relaxed);
    done_.wait(lock, [this] { return block_.empty(); });
    if (!failed_.load(std::memory_order_relaxed)) unsent.swap(queued_);
    queued_.clear();
    held_.store(0, std::memory_order_release);
    stop_.store(false, std::memory_order_relaxed);
  }
  return !failed_.exchange(false, std::memory_order_acq_rel);
}

// Takes the whole queue at a time, sends it, and gives back in front of the
// queue what a stop left unsent.
void BlockWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (queued_.empty() && !quit_) {
      lock.unlock();
      SpinFor(kLookOut, [this] { return Holding(); });
      lock.lock();
    }
    asleep_ = true;
    wake_.wait(lock, [this] { return (!queued_.empty() && !stop_.load(std::memory_order_relaxed)) || quit_; });
    asleep_ = false;
    if (quit_) return;

    block_.swap(queued_);
    sent_ = 0;
    lock.unlock();
    Send();
    lock.lock();
    if (sent_ < block_.size()) {
      block_.erase(0, sent_);
      block_.append(queued_);
      queued_.swap(block_);
    }
    held_.fetch_sub(sent_, std::memory_order_release);
    block_.clear();
    done_.notify_all();
  }
}

// Sends the block without ever blocking, so that a door that wants it back
// gets it within a millisecond, also from a line that takes nothing.
void BlockWriter::Send() {
  while (sent_ < block_.size() && !stop_.load(std::memory_order_relaxed)) {
    ssize_t n = send(socket_, block_.data() + sent_, block_.size() - sent_, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{socket_, POLLOUT, 0};
      poll(&p, 1, kFullLinePollMs);
    } else {
      failed_.store(true, std::memory_order_release);
      return;
    }
  }
}

}  // namespace platform
