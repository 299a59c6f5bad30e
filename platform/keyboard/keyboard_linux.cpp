// The local keyboard on standard input. A terminal is put in raw mode for the
// run: no echo, no line editing, and no signals, so Ctrl-C and Ctrl-Z are
// keys; output processing stays as it was, so anything written to standard
// error still starts its lines at the left margin. From a pipe or file the
// bytes are keys exactly as they come, a scripted session; when its end is
// reached no key is ever pressed again.
#include "platform/keyboard/keyboard_linux.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <string>

#include "platform/console/terminal_guard_linux.h"
#include "platform/io_step_linux.h"
#include "platform/keyboard/key_decoder.h"
#include "platform/wait_linux.h"

namespace platform {

namespace {

constexpr int kStdin = 0;
constexpr std::chrono::milliseconds kEscapeTimeout{30};
// Output asks "a key?" after every character it sends. A question on its own
// always looks at the descriptor; in a burst of them, after the first few
// within a millisecond the rest of that millisecond is answered from what was
// read, so a screenful costs a few system calls rather than one per byte.
// A wait for a key ends the burst (LookNow), so the wait's first question
// already looks: a key the sysop typed during output is never taken for no
// key beside the caller's.
constexpr std::chrono::milliseconds kLookInterval{1};
constexpr unsigned kQuickLooks = 4;

class NoKeyboard : public Keyboard {
 public:
  bool KeyPressed() override { return !keys_.empty(); }
  void Press(std::string_view keys) override { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
  std::uint8_t ReadKey() override {
    if (keys_.empty()) return 0;
    std::uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
  }

 private:
  std::deque<std::uint8_t> keys_;
};


class LinuxKeyboard : public Keyboard, public WaitSource {
 public:
  explicit LinuxKeyboard(int fd) : fd_(fd) {
    terminal_ = isatty(fd_) && tcgetattr(fd_, &mode0_) == 0;
    if (terminal_) {
      GuardTerminalMode(fd_);
      rawMode_ = mode0_;
      cfmakeraw(&rawMode_);
      rawMode_.c_oflag = mode0_.c_oflag;
      rawMode_.c_cc[VMIN] = 1;
      rawMode_.c_cc[VTIME] = 0;
      tcsetattr(fd_, TCSANOW, &rawMode_);
      raw_ = true;
    }
    AddWaitSource(*this);
  }

  ~LinuxKeyboard() override {
    RemoveWaitSource(*this);
    Restore();
  }

  bool KeyPressed() override {
    if (!keys_.empty()) return true;

    if (open_) Take();
    if (keys_.empty() && KeyWaiting(decoder_) &&
        (!open_ || std::chrono::steady_clock::now() - lastByte_ >= kEscapeTimeout))
      Settle();
    return !keys_.empty();
  }

  void LookNow() override {
    quickLooks_ = 0;
    lastLook_ = {};
  }

  std::uint8_t ReadKey() override {
    if (keys_.empty()) return 0;
    std::uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
  }

  void Press(std::string_view keys) override { keys_.insert(keys_.end(), keys.begin(), keys.end()); }

  // A key wakes the wait, or one already read; so does the moment a
  // half-read escape sequence counts as a lone ESC.
  void AddWaits(WaitSet& set) const override {
    if (!keys_.empty()) set.LookWithin(0);
    if (open_) set.Watch(fd_, POLLIN);
    if (!KeyWaiting(decoder_)) return;
    auto left = kEscapeTimeout - (std::chrono::steady_clock::now() - lastByte_);
    set.LookWithin(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
  }

  void Restore() override {
    if (!raw_) return;
    raw_ = false;
    tcsetattr(fd_, TCSANOW, &mode0_);
  }

  // A shell that stopped the door put its own mode on the terminal.
  void Resume() override {
    if (raw_) tcsetattr(fd_, TCSANOW, &rawMode_);
  }

 private:
  // Reads what is there without waiting.
  void Take() {
    auto now = std::chrono::steady_clock::now();
    if (now - lastLook_ >= kLookInterval) {
      quickLooks_ = 0;
    } else if (++quickLooks_ > kQuickLooks) {
      return;
    }
    lastLook_ = now;

    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return;

    char buffer[256];
    ssize_t n = Retried([&] { return ::read(fd_, buffer, sizeof buffer); });
    if (WouldBlock(n)) return;
    if (n <= 0) {  // end of input, or a terminal that hung up
      open_ = false;
      return;
    }

    std::string keys;
    if (terminal_) {
      for (ssize_t i = 0; i < n; ++i) KeyFeed(decoder_, static_cast<std::uint8_t>(buffer[i]), keys);
    } else {
      keys.assign(buffer, static_cast<std::size_t>(n));
    }
    keys_.insert(keys_.end(), keys.begin(), keys.end());
    lastByte_ = std::chrono::steady_clock::now();
  }

  void Settle() {
    std::string keys;
    KeyTimeout(decoder_, keys);
    keys_.insert(keys_.end(), keys.begin(), keys.end());
  }

  int fd_;
  bool terminal_ = false;
  bool raw_ = false;
  bool open_ = true;
  termios mode0_{};
  termios rawMode_{};
  KeyDecoder decoder_;
  std::deque<std::uint8_t> keys_;
  std::chrono::steady_clock::time_point lastByte_{};
  std::chrono::steady_clock::time_point lastLook_{};
  unsigned quickLooks_ = 0;
};

}  // namespace

std::unique_ptr<Keyboard> MakeLinuxKeyboard(bool none) {
  if (none) return std::make_unique<NoKeyboard>();
  return std::make_unique<LinuxKeyboard>(kStdin);
}

}  // namespace platform
