#include "platform/console/pass_through_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/io_step_linux.h"

namespace platform {

namespace {

constexpr int kStdout = 1;
// What the door keeps for a pipe that is slow to take it; a pipe of the size
// asked for below takes a display file's screens at once.
constexpr std::size_t kPassThroughBuffer = 64 * 1024;
constexpr int kPassThroughPipe = 1024 * 1024;
// On the way out a reader that is alive gets a moment to take the rest.
constexpr int kLastFlushMilliseconds = 500;

}  // namespace

// A descriptor of standard output's pipe that never blocks: a fresh one of
// its own where the system gives one, so that whoever shares standard output
// (standard error, the BBS) keeps its blocking writes; else standard output
// itself, set back when the console is done. Anything but a pipe never waits
// for a reader and is written as it is.
struct PassThrough::Line {
  int fd = kStdout;
  int sharedFlags = -1;  // standard output's flags to set back; -1 none

  Line() {
    struct stat st;
    if (fstat(kStdout, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    int own = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0) {
      fd = own;
    } else if ((sharedFlags = fcntl(kStdout, F_GETFL)) >= 0) {
      fcntl(kStdout, F_SETFL, sharedFlags | O_NONBLOCK);
    }
    // A pipe of a few pages would drop most of a large screen; refused,
    // it stays as it is.
    (void)fcntl(fd, F_SETPIPE_SZ, kPassThroughPipe);
  }
  ~Line() { Close(); }

  void Close() {
    if (fd != kStdout) ::close(fd);
    if (sharedFlags >= 0) fcntl(kStdout, F_SETFL, sharedFlags);
    fd = kStdout;
    sharedFlags = -1;
  }
};

PassThrough::PassThrough() : line_(std::make_unique<Line>()) {}
PassThrough::~PassThrough() = default;

void PassThrough::Append(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= kPassThroughBuffer) Send(0);
  if (pending_.size() > kPassThroughBuffer) pending_.resize(kPassThroughBuffer);
}

void PassThrough::Send(int waitMilliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  std::size_t sent = 0;
  while (sent < pending_.size() && !outputGone_) {
    ssize_t n = Retried([&] { return ::write(line_->fd, pending_.data() + sent, pending_.size() - sent); });
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (WouldBlock(n)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{line_->fd, POLLOUT, 0};
      if (left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0) continue;
      break;
    }
    outputGone_ = true;  // a closed pipe or a full disk: the rest is dropped, no crash
  }
  pending_.erase(0, outputGone_ ? pending_.size() : sent);
}

void PassThrough::Close() {
  Send(kLastFlushMilliseconds);
  line_->Close();
}

}  // namespace platform
