// The sysop's terminal of the watcher on Linux. Standard output is most
// often the same terminal as standard input: its mode is kept before the
// input is made raw, or a stop or a crash would give the raw one back.
#include "platform/console/sysop_terminal_linux.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/presenter_linux.h"
#include "platform/console/terminal_guard_linux.h"
#include "platform/console/terminal_size_linux.h"
#include "platform/wait_linux.h"

namespace platform {

namespace {

constexpr int kStdin = 0;
constexpr int kStdout = 1;

class LinuxSysopTerminal : public SysopTerminal, public WaitSource {
 public:
  LinuxSysopTerminal() : presenter_(kStdout) {
    if (isatty(kStdout)) GuardTerminalMode(kStdout);
    terminal_ = isatty(kStdin) && tcgetattr(kStdin, &mode0_) == 0;
    if (terminal_) {
      GuardTerminalMode(kStdin);
      Raw();
    }
    WatchTerminalSize();
    AddWaitSource(*this);
  }

  ~LinuxSysopTerminal() override {
    RemoveWaitSource(*this);
    presenter_.Leave();
    GuardAlternateScreen(false);
    if (terminal_) tcsetattr(kStdin, TCSANOW, &mode0_);
  }

  void Paint(const TextScreen& screen) override {
    presenter_.Paint(screen);
    GuardAlternateScreen(presenter_.entered && !presenter_.left);
  }

  std::string TakeTyped() override {
    std::string typed;
    typed.swap(typed_);
    return typed;
  }

  void Resume() override {
    Raw();
    presenter_.entered = false;
    presenter_.known = false;
    presenter_.measured = false;
  }

  void AddWaits(WaitSet& set) const override {
    if (open_) set.Watch(kStdin, POLLIN);
    if (ResizePending()) set.LookWithin(0);
  }

  void Woken(std::span<const pollfd> ready) override {
    if (TerminalResized()) presenter_.Measure();
    if (ready.empty() || ready[0].revents == 0) return;
    char bytes[256];
    ssize_t n = ::read(kStdin, bytes, sizeof bytes);
    if (n <= 0 && !(n < 0 && errno == EINTR)) open_ = false;
    if (n > 0) typed_.append(bytes, static_cast<std::size_t>(n));
  }

 private:
  // Output processing stays as it was, so that standard error still starts
  // its lines at the left margin.
  void Raw() const {
    if (!terminal_) return;
    termios raw = mode0_;
    cfmakeraw(&raw);
    raw.c_oflag = mode0_.c_oflag;
    tcsetattr(kStdin, TCSANOW, &raw);
  }

  Presenter presenter_;
  bool terminal_ = false;
  termios mode0_{};
  bool open_ = true;
  std::string typed_;
};

}  // namespace

std::unique_ptr<SysopTerminal> TakeSysopTerminal() { return std::make_unique<LinuxSysopTerminal>(); }

}  // namespace platform
