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
#include "platform/console/console_linux.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/console/ansi_driver.h"
#include "platform/console/error_capture_linux.h"
#include "platform/console/pass_through_linux.h"
#include "platform/console/presenter_linux.h"
#include "platform/console/terminal_guard_linux.h"
#include "platform/console/terminal_size_linux.h"
#include "platform/wait_linux.h"

namespace platform {

namespace {

constexpr int kStdout = 1;
constexpr std::uint8_t kStatusRetrace = 0x08;  // vertical retrace: never a wait

class LinuxConsole : public Console, public WaitSource {
 public:
  enum class Mode { Memory, PassThrough, Terminal };

  explicit LinuxConsole(Mode mode) : mode_(mode), presenter_(kStdout) {
    if (mode_ == Mode::PassThrough) line_ = std::make_unique<PassThrough>();
    if (mode_ == Mode::Terminal) {
      hasMode_ = tcgetattr(kStdout, &mode0_) == 0;
      GuardTerminalMode(kStdout);
      GuardAlternateScreen(true);
      TakeErrorIntoPipe();
      WatchTerminalSize();
      AddWaitSource(*this);
    }
  }

  ~LinuxConsole() override { RemoveWaitSource(*this); }

  void AddWaits(WaitSet& set) const override {
    if (restored_) return;
    if (ErrorPipe() >= 0) set.Watch(ErrorPipe(), POLLIN);
    if (ResizePending()) set.LookWithin(0);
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
    AnnounceScreenChanged(false);
  }

  void WriteScrolling(std::string_view bytes, std::uint8_t bottom) override {
    TakeErrorText();
    ShowErrorText();
    AnsiWriteScrolling(driver_, bytes, bottom);
    Forward(bytes);
    AnnounceScreenChanged(false);
  }

  void Flush() override {
    if (mode_ == Mode::Terminal && !restored_) {
      TakeResize();
      TakeErrorText();
    }
    ShowErrorText();
    if (mode_ == Mode::PassThrough) line_->Send(0);
    if (mode_ == Mode::Terminal && !restored_) presenter_.Paint(driver_.screen);
    AnnounceScreenChanged(true);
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
    GuardAlternateScreen(true);
    presenter_.Paint(driver_.screen);
  }

  void Restore() override {
    if (restored_) return;
    restored_ = true;

    if (mode_ == Mode::PassThrough) line_->Close();
    if (mode_ != Mode::Terminal) return;

    GiveErrorBack(errorText_);
    ShowErrorText();
    presenter_.Leave();
    GuardAlternateScreen(false);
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
    if (restored_) return false;
    std::size_t before = errorText_.size();
    DrainErrorPipe(errorText_);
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
      line_->Append(bytes);
    } else if (mode_ == Mode::Terminal && !restored_) {
      presenter_.PaintSoon(driver_.screen);
    }
  }

  Mode mode_;
  AnsiDriver driver_;
  Presenter presenter_;
  std::unique_ptr<PassThrough> line_;
  bool restored_ = false;
  bool hasMode_ = false;
  termios mode0_{};
  std::string errorText_;  // from standard error, not yet in the cells
};

}  // namespace

std::unique_ptr<Console> MakePlainConsole() {
  return std::make_unique<LinuxConsole>(LinuxConsole::Mode::PassThrough);
}

std::unique_ptr<Console> MakeLinuxConsole(bool memoryOnly) {
  LinuxConsole::Mode mode = memoryOnly          ? LinuxConsole::Mode::Memory
                            : isatty(kStdout)   ? LinuxConsole::Mode::Terminal
                                                : LinuxConsole::Mode::PassThrough;
  return std::make_unique<LinuxConsole>(mode);
}

}  // namespace platform
