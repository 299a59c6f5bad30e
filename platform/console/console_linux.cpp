// The Linux console. Whatever standard output is, the console device's bytes
// run through the ANSI driver into the cells, so the cursor the kit reads back
// is right and the status bar has a screen to live on. Then one of three:
// - standard output is a terminal: the presenter paints the cells on it, and
//   nothing else reaches it, so no caller and no file can talk to the
//   sysop's terminal (titles, clipboard, device reports);
// - standard output is a file or pipe: the device's bytes go to it as they
//   came, as DOS redirection does (direct video writes are not in them);
// - memory only: standard output is the caller's.
// Once the terminal is given back, the last screen is written on it as plain
// text, so that what the door last showed stays there as on a DOS screen.
// Standard error is the screen too, as on DOS: while the presenter owns the
// terminal, what is written there comes through a pipe into the cells, drained
// by the idle wait and at every flush, so that it is painted like any other
// text and is still on the last screen. A resized terminal is repainted whole,
// learnt of the same way.
//
// The local copy is the door's own business, never the caller's: a pipe that
// nobody reads must not hold up the call or its end. What goes to a pipe is
// written without waiting, from a buffer of bounded size; what does not fit
// there is dropped.
#include "platform/console/console_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/console/ansi_driver.h"
#include "platform/console/presenter.h"
#include "platform/wait.h"
#include "platform/watch/watch_server.h"

namespace platform {

namespace {

constexpr int kStdout = 1;
// What the door keeps for a pipe that is slow to take it; a pipe of the size
// asked for below takes a display file's screens at once.
constexpr std::size_t kPassThroughBuffer = 64 * 1024;
constexpr int kPassThroughPipe = 1024 * 1024;
// On the way out a reader that is alive gets a moment to take the rest.
constexpr int kLastFlushMilliseconds = 500;
constexpr std::uint8_t kStatusRetrace = 0x08;  // vertical retrace: never a wait

constexpr int kStderr = 2;

// What a crash must give back. Only plain data, so the handlers are safe.
struct CrashGuard {
  struct Mode {
    int fd;
    termios mode;
  };
  Mode modes[2];
  volatile sig_atomic_t modeCount = 0;
  volatile sig_atomic_t screenTaken = 0;  // the alternate screen is ours
  bool installed = false;
  struct sigaction previous[3];
  // Standard error taken into a pipe: its read end, the terminal it was.
  volatile sig_atomic_t errorPipe = -1;
  volatile sig_atomic_t errorTerminal = -1;
};

CrashGuard guard;
constexpr int kCrashSignals[3] = {SIGSEGV, SIGABRT, SIGBUS};

volatile sig_atomic_t resized = 0;
extern "C" void OnResize(int) { resized = 1; }

// Appends what the pipe holds now to `text` (nullptr: to the terminal it
// was, for a process that dies of a fault, whose reason is written there).
void DrainErrorPipe(int pipe, std::string* text) {
  char buffer[1024];
  for (;;) {
    ssize_t n = ::read(pipe, buffer, sizeof buffer);
    if (n <= 0) return;
    if (text) {
      text->append(buffer, static_cast<std::size_t>(n));
    } else {
      ssize_t shown = ::write(guard.errorTerminal, buffer, static_cast<std::size_t>(n));
      (void)shown;
    }
  }
}

// Standard error's own descriptor again, after whatever is left in the pipe.
void GiveErrorBack(std::string* text) {
  int pipe = guard.errorPipe;
  if (pipe < 0) return;
  guard.errorPipe = -1;
  DrainErrorPipe(pipe, text);
  ::dup2(guard.errorTerminal, kStderr);
  ::close(guard.errorTerminal);
  ::close(pipe);
  guard.errorTerminal = -1;
}

extern "C" void OnCrash(int signal) {
  GiveTerminalBack();
  GiveErrorBack(nullptr);

  for (int i = 0; i < 3; ++i)
    if (kCrashSignals[i] == signal) sigaction(signal, &guard.previous[i], nullptr);
  raise(signal);
}

void InstallCrashHandlers() {
  if (guard.installed) return;
  guard.installed = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnCrash;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kCrashSignals[i], &action, &guard.previous[i]);
}

// A descriptor of standard output's pipe that never blocks: a fresh one of
// its own where the system gives one, so that whoever shares standard output
// (standard error, the BBS) keeps its blocking writes; else standard output
// itself, set back when the console is done. Anything but a pipe never waits
// for a reader and is written as it is.
struct PassThroughLine {
  int fd = kStdout;
  int sharedFlags = -1;  // standard output's flags to set back; -1 none

  PassThroughLine() {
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
  ~PassThroughLine() { Close(); }

  void Close() {
    if (fd != kStdout) ::close(fd);
    if (sharedFlags >= 0) fcntl(kStdout, F_SETFL, sharedFlags);
    fd = kStdout;
    sharedFlags = -1;
  }
};

// Standard error into a pipe, when it is a terminal: the presenter's screen
// would paint over what is written there. The read end never blocks; the
// write end, standard error, does as it always did.
void TakeErrorIntoPipe() {
  if (guard.errorPipe >= 0 || !isatty(kStderr)) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  int terminal = fcntl(kStderr, F_DUPFD_CLOEXEC, 3);
  if (terminal < 0 || fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0 || dup2(ends[1], kStderr) < 0) {
    for (int fd : {ends[0], ends[1], terminal})
      if (fd >= 0) ::close(fd);
    return;
  }
  ::close(ends[1]);
  guard.errorTerminal = terminal;
  guard.errorPipe = ends[0];
}

class LinuxConsole : public Console, public WaitSource {
 public:
  enum class Mode { Memory, PassThrough, Terminal };

  explicit LinuxConsole(Mode mode) : mode_(mode), presenter_(kStdout) {
    if (mode_ == Mode::PassThrough) line_ = std::make_unique<PassThroughLine>();
    if (mode_ == Mode::Terminal) {
      hasMode_ = tcgetattr(kStdout, &mode0_) == 0;
      GuardTerminalMode(kStdout);
      guard.screenTaken = 1;
      TakeErrorIntoPipe();
      WatchTerminalSize();
      AddWaitSource(*this);
    }
  }

  ~LinuxConsole() override { RemoveWaitSource(*this); }

  void AddWaits(WaitSet& set) const override {
    if (restored_) return;
    if (guard.errorPipe >= 0) set.Watch(guard.errorPipe, POLLIN);
    if (resized) set.LookWithin(0);
  }

  void Woken(std::span<const pollfd> ready) override {
    if (restored_) return;
    bool resize = TakeResize();
    bool errors = !ready.empty() && ready[0].revents != 0 && TakeErrorText();
    ShowErrorText();
    if (resize || errors) presenter_.Paint(driver_.screen);
  }

  // What standard error brought first comes first on the screen too.
  void Write(std::string_view bytes) override {
    TakeErrorText();
    ShowErrorText();
    AnsiWrite(driver_, bytes);
    Forward(bytes);
    ShowWatchers(false);
  }

  void WriteScrolling(std::string_view bytes, std::uint8_t bottom) override {
    TakeErrorText();
    ShowErrorText();
    AnsiWriteScrolling(driver_, bytes, bottom);
    Forward(bytes);
    ShowWatchers(false);
  }

  void Flush() override {
    if (mode_ == Mode::Terminal && !restored_) {
      TakeResize();
      TakeErrorText();
    }
    ShowErrorText();
    if (mode_ == Mode::PassThrough) SendPending(0);
    if (mode_ == Mode::Terminal && !restored_) presenter_.Paint(driver_.screen);
    ShowWatchers(true);
  }

  void ClrScr() override { ScreenClear(driver_.screen); }
  void ClrEol() override { ScreenClearToEol(driver_.screen); }

  // Out-of-range positions are ignored, as the CRT unit does.
  void GotoXY(std::uint8_t column, std::uint8_t row) override {
    if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
    driver_.screen.column = column - 1;
    driver_.screen.row = row - 1;
  }
  std::uint8_t WhereX() override { return static_cast<std::uint8_t>(driver_.screen.column + 1); }
  std::uint8_t WhereY() override { return static_cast<std::uint8_t>(driver_.screen.row + 1); }
  void SetTextAttr(std::uint8_t attribute) override { driver_.screen.attribute = attribute; }
  std::uint8_t TextAttr() override { return driver_.screen.attribute; }

  std::uint8_t* VideoMemory(std::uint16_t segment, std::uint16_t offset) override {
    if ((segment == 0xB800 || segment == 0xB000) && offset == 0) return driver_.screen.cells.data();
    return nullptr;
  }

  std::uint8_t ReadPort(std::uint16_t port) override {
    return port == 0x3DA ? kStatusRetrace : 0xFF;
  }

  // A VGA in colour text mode 3, 80 columns, page 0.
  void VideoInterrupt(Registers& regs) override {
    if (regs.ah() == 0x0F) {
      regs.ax = 0x5003;
      regs.set_bh(0);
    } else if (regs.ax == 0x1C00) {
      regs.set_al(0x1C);
    }
  }

  // The terminal was someone else's for a while (the door was stopped): it
  // gets the alternate screen back and every cell.
  void Resume() override {
    if (mode_ != Mode::Terminal || restored_ || presenter_.broken) return;
    presenter_.entered = false;
    presenter_.known = false;
    presenter_.measured = false;  // resized while it was someone else's, it would not know
    guard.screenTaken = 1;
    presenter_.Paint(driver_.screen);
  }

  void Restore() override {
    if (restored_) return;
    restored_ = true;

    if (mode_ == Mode::PassThrough) {
      SendPending(kLastFlushMilliseconds);
      line_->Close();
    }
    if (mode_ != Mode::Terminal) return;

    GiveErrorBack(&errorText_);
    ShowErrorText();
    presenter_.Leave();
    guard.screenTaken = 0;
    if (hasMode_) tcsetattr(kStdout, TCSANOW, &mode0_);
    if (!presenter_.broken) WriteAll(kStdout, ScreenText(driver_.screen));
  }

 private:
  // What standard error brought, where the cursor is, its line ends as the
  // C library's text streams have them on DOS.
  void ShowErrorText() {
    if (errorText_.empty()) return;
    std::string text;
    for (char c : errorText_) {
      if (c == '\n') text += '\r';
      text += c;
    }
    errorText_.clear();
    AnsiWrite(driver_, text);
    Forward(text);
  }

  // True when standard error brought something.
  bool TakeErrorText() {
    if (guard.errorPipe < 0 || restored_) return false;
    std::size_t before = errorText_.size();
    DrainErrorPipe(guard.errorPipe, &errorText_);
    return errorText_.size() != before;
  }

  // True when the terminal's size changed: it was cleared, and the next
  // paint is of every cell.
  bool TakeResize() {
    if (!TerminalResized()) return false;
    return presenter_.Measure();
  }

  void Forward(std::string_view bytes) {
    if (mode_ == Mode::PassThrough) {
      pending_.append(bytes);
      if (pending_.size() >= kPassThroughBuffer) SendPending(0);
      if (pending_.size() > kPassThroughBuffer) pending_.resize(kPassThroughBuffer);
    } else if (mode_ == Mode::Terminal && !restored_) {
      presenter_.PaintSoon(driver_.screen);
    }
  }

  // Writes what the pipe takes now, or within `waitMilliseconds`; keeps the
  // rest for later. A closed pipe takes nothing ever again.
  void SendPending(int waitMilliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    std::size_t sent = 0;
    while (sent < pending_.size() && !outputGone_) {
      ssize_t n = ::write(line_->fd, pending_.data() + sent, pending_.size() - sent);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{line_->fd, POLLOUT, 0};
        if (left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0) continue;
        break;
      }
      outputGone_ = true;  // a closed pipe or a full disk: the rest is dropped, no crash
    }
    pending_.erase(0, outputGone_ ? pending_.size() : sent);
  }

  Mode mode_;
  AnsiDriver driver_;
  Presenter presenter_;
  std::unique_ptr<PassThroughLine> line_;
  std::string pending_;
  bool outputGone_ = false;
  bool restored_ = false;
  bool hasMode_ = false;
  termios mode0_{};
  std::string errorText_;  // from standard error, not yet in the cells
};

}  // namespace

void WatchTerminalSize() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
}

bool TerminalResized() {
  if (!resized) return false;
  resized = 0;
  return true;
}

bool ResizePending() { return resized != 0; }

void GuardAlternateScreen(bool taken) { guard.screenTaken = taken ? 1 : 0; }

void GiveTerminalBack() {
  if (guard.screenTaken) {
    ssize_t n = ::write(kStdout, kLeaveTerminal.data(), kLeaveTerminal.size());
    (void)n;
  }
  for (int i = 0; i < guard.modeCount; ++i) tcsetattr(guard.modes[i].fd, TCSANOW, &guard.modes[i].mode);
}

void GuardTerminalMode(int fd) {
  termios mode;
  if (tcgetattr(fd, &mode) != 0) return;
  for (int i = 0; i < guard.modeCount; ++i)
    if (guard.modes[i].fd == fd) return;  // the first mode seen is the one to give back
  if (guard.modeCount < 2) {
    guard.modes[guard.modeCount].fd = fd;
    guard.modes[guard.modeCount].mode = mode;
    guard.modeCount = guard.modeCount + 1;
  }
  InstallCrashHandlers();
}

std::unique_ptr<Console> MakeLinuxConsole(bool memoryOnly) {
  LinuxConsole::Mode mode = memoryOnly          ? LinuxConsole::Mode::Memory
                            : isatty(kStdout)   ? LinuxConsole::Mode::Terminal
                                                : LinuxConsole::Mode::PassThrough;
  return std::make_unique<LinuxConsole>(mode);
}

}  // namespace platform
