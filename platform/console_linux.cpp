// The Linux console. Whatever standard output is, the console device's bytes
// run through the ANSI driver into the cells, so the cursor the kit reads back
// is right and the status bar has a screen to live on. Then one of three:
// - standard output is a terminal: the presenter paints the cells on it, and
//   nothing else reaches it, so no caller and no file can talk to the
//   sysop's terminal (titles, clipboard, device reports);
// - standard output is a file or pipe: the device's bytes go to it as they
//   came, as DOS redirection does (direct video writes are not in them);
// - memory only: standard output is the caller's.
// The exit report (everything written from BeginExitReport on) is written
// again as plain text once the terminal is given back, so that it stays on
// the sysop's terminal as it stays on a DOS screen.
#include "platform/console_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/ansi_driver.h"
#include "platform/cp437.h"
#include "platform/presenter.h"

namespace platform {

namespace {

constexpr int kStdout = 1;
// A pipe takes 64 KiB at once; fewer, larger writes cost the door less.
constexpr std::size_t kPassThroughBuffer = 64 * 1024;
constexpr int kPassThroughPipe = 1024 * 1024;
constexpr std::size_t kMaxExitReport = 64 * 1024;
constexpr std::uint8_t kStatusRetrace = 0x08;  // vertical retrace: never a wait

// What a crash must give back. Only plain data, so the handler is safe.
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
};

CrashGuard guard;
constexpr int kCrashSignals[3] = {SIGSEGV, SIGABRT, SIGBUS};

void GiveTerminalBack() {
  if (guard.screenTaken) {
    ssize_t n = ::write(kStdout, kLeaveTerminal.data(), kLeaveTerminal.size());
    (void)n;
  }
  for (int i = 0; i < guard.modeCount; ++i) tcsetattr(guard.modes[i].fd, TCSANOW, &guard.modes[i].mode);
}

extern "C" void OnCrash(int signal) {
  GiveTerminalBack();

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

class LinuxConsole : public Console {
 public:
  enum class Mode { Memory, PassThrough, Terminal };

  explicit LinuxConsole(Mode mode) : mode_(mode), presenter_(kStdout) {
    // A pipe of a few pages makes every large screen wait for its reader;
    // refused or not a pipe, it stays as it is.
    if (mode_ == Mode::PassThrough) (void)fcntl(kStdout, F_SETPIPE_SZ, kPassThroughPipe);
    if (mode_ == Mode::Terminal) {
      hasMode_ = tcgetattr(kStdout, &mode0_) == 0;
      GuardTerminalMode(kStdout);
      guard.screenTaken = 1;
    }
  }

  void Write(std::string_view bytes) override {
    AnsiWrite(driver_, bytes);
    Forward(bytes);
  }

  void WriteScrolling(std::string_view bytes, std::uint8_t bottom) override {
    AnsiWriteScrolling(driver_, bytes, bottom);
    Forward(bytes);
  }

  void Flush() override {
    if (mode_ == Mode::PassThrough) FlushPassThrough();
    if (mode_ == Mode::Terminal && !restored_) presenter_.Paint(driver_.screen);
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

  void BeginExitReport() override { reporting_ = true; }

  void Restore() override {
    if (restored_) return;
    restored_ = true;

    if (mode_ == Mode::PassThrough) FlushPassThrough();
    if (mode_ != Mode::Terminal) return;

    presenter_.Leave();
    guard.screenTaken = 0;
    if (hasMode_) tcsetattr(kStdout, TCSANOW, &mode0_);

    if (!exitReport_.empty() && !presenter_.broken)
      WriteAll(kStdout, Cp437TextToUtf8(AnsiStripped(exitReport_)));
  }

 private:
  // What was written, to where the mode sends it.
  void Forward(std::string_view bytes) {
    if (reporting_ && exitReport_.size() < kMaxExitReport)
      exitReport_.append(bytes.substr(0, kMaxExitReport - exitReport_.size()));

    if (mode_ == Mode::PassThrough) {
      pending_.append(bytes);
      if (pending_.size() >= kPassThroughBuffer) FlushPassThrough();
    } else if (mode_ == Mode::Terminal && !restored_) {
      presenter_.PaintSoon(driver_.screen);
    }
  }

  void FlushPassThrough() {
    if (!pending_.empty() && !outputGone_) outputGone_ = !WriteAll(kStdout, pending_);
    pending_.clear();
  }

  Mode mode_;
  AnsiDriver driver_;
  Presenter presenter_;
  std::string pending_;
  bool outputGone_ = false;  // a closed pipe: the rest is dropped, no crash
  std::string exitReport_;
  bool reporting_ = false;
  bool restored_ = false;
  bool hasMode_ = false;
  termios mode0_{};
};

}  // namespace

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
