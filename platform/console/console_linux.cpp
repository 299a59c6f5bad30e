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
//
// Long runs of scrolling text (display files) are taken by a thread of the
// console's own, the way a terminal takes what it is sent: the door goes on
// to send the next run to the caller while the last one goes through the ANSI
// driver. The door is never more than a few runs ahead, and whatever looks at
// the screen or writes it otherwise waits for the thread first, so the cells,
// the cursor and the bytes passed through are what they would be without it.
#include "platform/console/console_linux.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/console/ansi_driver.h"
#include "platform/console/cp437.h"
#include "platform/console/presenter.h"
#include "platform/serial/serial.h"
#include "platform/services.h"
#include "platform/watch/watch_server.h"

namespace platform {

namespace {

constexpr int kStdout = 1;
// A pipe takes 64 KiB at once; fewer, larger writes cost the door less.
constexpr std::size_t kPassThroughBuffer = 64 * 1024;
constexpr int kPassThroughPipe = 1024 * 1024;
constexpr std::size_t kMaxExitReport = 64 * 1024;
constexpr std::uint8_t kStatusRetrace = 0x08;  // vertical retrace: never a wait
// Runs shorter than this are copied at once: handing them over would cost
// more than it saves. A display file's runs are longer.
constexpr std::size_t kHandOver = 16 * 1024;
// How far the door may run ahead of the copier, beside the run it copies: a
// few display-file runs, so that a copier held up for a moment (another
// program on its processor) does not hold up the caller's text.
constexpr std::size_t kQueueMost = 192 * 1024;
// How long the copier looks out for the next run before it sleeps.
constexpr auto kLookOut = std::chrono::microseconds(200);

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

// Copies with stores that pass the caches by, where the processor has them.
// The copier reads every byte the door queues; with ordinary stores into a
// buffer it has just read, each line would first be fetched back from the
// copier's cache, which cost the door a fifth of its time on a display file.
void StreamCopy(char* to, const char* from, std::size_t n) {
#if defined(__SSE2__)
  for (; n > 0 && reinterpret_cast<std::uintptr_t>(to) % 16 != 0; --n) *to++ = *from++;
  for (; n >= 64; n -= 64, to += 64, from += 64) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), d);
  }
  // Such stores are ordered by nothing else: the lock that hands the run
  // over must not be released before they are done.
  _mm_sfence();
#endif
  std::memcpy(to, from, n);
}

// The bytes of runs on their way to the copier.
class RunBytes {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::string_view View() const { return {data_.get(), size_}; }
  void Clear() { size_ = 0; }
  void Swap(RunBytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  void Append(std::string_view bytes) {
    if (size_ + bytes.size() > capacity_) {
      std::size_t capacity = std::max(size_ + bytes.size(), 2 * capacity_);
      std::unique_ptr<char[]> data(new char[capacity]);
      if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
      data_ = std::move(data);
      capacity_ = capacity;
    }
    StreamCopy(data_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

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

  ~LinuxConsole() override { StopCopier(); }

  void Write(std::string_view bytes) override {
    Settle();
    AnsiWrite(driver_, bytes);
    Forward(bytes);
    ShowWatchers(false);
  }

  void WriteScrolling(std::string_view bytes, std::uint8_t bottom) override {
    if (bytes.size() < kHandOver || restored_) {
      Settle();
      CopyScrolling(bytes, bottom);
      ShowWatchers(false);
      return;
    }
    HandOver(bytes, bottom);
  }

  void Flush() override {
    Settle();
    if (mode_ == Mode::PassThrough) FlushPassThrough();
    if (mode_ == Mode::Terminal && !restored_) presenter_.Paint(driver_.screen);
    ShowWatchers(true);
  }

  void ClrScr() override {
    Settle();
    ScreenClear(driver_.screen);
  }
  void ClrEol() override {
    Settle();
    ScreenClearToEol(driver_.screen);
  }

  // Out-of-range positions are ignored, as the CRT unit does.
  void GotoXY(std::uint8_t column, std::uint8_t row) override {
    Settle();
    if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
    driver_.screen.column = column - 1;
    driver_.screen.row = row - 1;
  }
  std::uint8_t WhereX() override {
    Settle();
    return static_cast<std::uint8_t>(driver_.screen.column + 1);
  }
  std::uint8_t WhereY() override {
    Settle();
    return static_cast<std::uint8_t>(driver_.screen.row + 1);
  }
  void SetTextAttr(std::uint8_t attribute) override {
    Settle();
    driver_.screen.attribute = attribute;
  }
  std::uint8_t TextAttr() override {
    Settle();
    return driver_.screen.attribute;
  }

  // The cells are the door's to touch until it next writes: a scroll moves
  // them.
  std::uint8_t* VideoMemory(std::uint16_t segment, std::uint16_t offset) override {
    Settle();
    if ((segment == 0xB800 || segment == 0xB000) && offset == 0) return driver_.screen.Cells().data();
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

  void BeginExitReport() override {
    Settle();
    reporting_ = true;
  }

  void Restore() override {
    if (restored_) return;
    StopCopier();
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
  void CopyScrolling(std::string_view bytes, std::uint8_t bottom) {
    AnsiWriteScrolling(driver_, bytes, bottom);
    Forward(bytes);
  }

  // Queues the run for the copier; waits only while the door is too far
  // ahead, or for the queue to empty when the run scrolls another window.
  void HandOver(std::string_view bytes, std::uint8_t bottom) {
    if (!copier_.joinable()) StartCopier();
    bool asleep;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      auto room = [&] { return queued_.empty() || (queuedBottom_ == bottom && queued_.size() < kQueueMost); };
      if (!room()) {
        lock.unlock();
        BeforeWaiting();
        lock.lock();
        done_.wait(lock, room);
      }
      RethrowCopierFault();
      queued_.Append(bytes);
      doorProcessor_ = sched_getcpu();
      queuedBottom_ = bottom;
      offered_.store(true, std::memory_order_release);
      asleep = copierAsleep_;
      copying_ = true;
      busy_.store(true, std::memory_order_relaxed);
    }
    if (asleep) work_.notify_one();
  }

  // Waits until the copier has finished its run, so that the screen, the
  // cursor and the bytes passed through are the door's again.
  void Settle() {
    if (!busy_.load(std::memory_order_acquire)) return;
    BeforeWaiting();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !copying_; });
    RethrowCopierFault();
  }

  // Waiting for the copier is a wait like any other: what the caller is owed
  // goes out first, so the end of a display file reaches the caller while
  // the local copy catches up, not after it.
  static void BeforeWaiting() {
    if (SerialDriver* serial = Installed().serial) serial->Flush();
  }

  // A fault in the copier (out of memory) is the door's fault, raised where
  // the door next touches the console. With mutex_ held.
  void RethrowCopierFault() {
    if (!fault_) return;
    std::exception_ptr fault = std::exchange(fault_, nullptr);
    busy_.store(copying_, std::memory_order_relaxed);
    std::rethrow_exception(fault);
  }

  // Only the door's thread hears signals: a hang-up must wake its waits.
  // Faults stay open so that a crash still gives the terminal back.
  void StartCopier() {
    sigset_t all, previous;
    sigfillset(&all);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, signal);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    copier_ = std::thread([this] { Copier(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  // Takes the whole queue at a time. With the queue empty it looks out for
  // the next run a moment before it sleeps: a display file's runs come tens
  // of microseconds apart, and waking a sleeping thread for every one would
  // cost the door about as much as it saves.
  void Copier() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (queued_.empty() && !stopping_) {
        lock.unlock();
        LookOutForARun();
        lock.lock();
      }
      copierAsleep_ = true;
      work_.wait(lock, [this] { return !queued_.empty() || stopping_; });
      copierAsleep_ = false;
      if (queued_.empty()) return;
      offered_.store(false, std::memory_order_relaxed);
      run_.Swap(queued_);
      std::uint8_t bottom = queuedBottom_;
      int doorProcessor = doorProcessor_;
      lock.unlock();
      done_.notify_all();  // room in the queue
      if (doorProcessor >= 0 && sched_getcpu() == doorProcessor) StepOff(doorProcessor);
      std::exception_ptr fault;
      try {
        CopyScrolling(run_.View(), bottom);
      } catch (...) {
        fault = std::current_exception();
      }
      run_.Clear();
      lock.lock();
      if (fault && !fault_) {
        fault_ = fault;
        busy_.store(true, std::memory_order_release);
      }
      if (queued_.empty()) {
        copying_ = false;
        busy_.store(fault_ != nullptr, std::memory_order_release);
        done_.notify_all();
      }
    }
  }

  // The scheduler often wakes the copier on the door's own processor, where
  // the two take turns and a display file goes out at half the speed. The
  // copier then moves to another of the processors it may use, and may use
  // all of them again once there.
  static void StepOff(int processor) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    cpu_set_t others = allowed;
    CPU_CLR(processor, &others);
    if (CPU_COUNT(&others) == 0) return;
    if (sched_setaffinity(0, sizeof others, &others) == 0) sched_setaffinity(0, sizeof allowed, &allowed);
  }

  // The scheduler may put the copier on the door's processor. Looking out
  // there would keep the door from running until the look-out ends, so it
  // gives the processor up every so often; with nobody else to run, that
  // costs a system call and nothing more.
  void LookOutForARun() {
    auto end = std::chrono::steady_clock::now() + kLookOut;
    for (unsigned n = 1; !offered_.load(std::memory_order_acquire); ++n) {
      CpuRelax();
      if (n % 64 != 0) continue;
      if (std::chrono::steady_clock::now() >= end) return;
      sched_yield();
    }
  }

  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  void StopCopier() {
    if (!copier_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_one();
    copier_.join();
  }

  // What was written, to where the mode sends it.
  void Forward(std::string_view bytes) {
    if (reporting_ && exitReport_.size() < kMaxExitReport)
      exitReport_.append(bytes.substr(0, kMaxExitReport - exitReport_.size()));

    if (mode_ == Mode::PassThrough && pending_.empty() && bytes.size() >= kPassThroughBuffer) {
      // A display file's run goes out from where it lies.
      if (!outputGone_) outputGone_ = !WriteAll(kStdout, bytes);
    } else if (mode_ == Mode::PassThrough) {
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

  // The copier: run_ and everything above are its own while copying_ is set
  // (queued or being copied), the door's while it is not. queued_ is shared
  // under mutex_.
  std::thread copier_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  RunBytes queued_;
  std::uint8_t queuedBottom_ = kScreenRows;
  RunBytes run_;
  bool copying_ = false;  // queued or being copied; under mutex_
  std::atomic<bool> offered_{false};  // a run was queued since the copier last took the queue
  int doorProcessor_ = -1;            // where the door queued the last run; under mutex_
  bool copierAsleep_ = false;
  bool stopping_ = false;
  std::exception_ptr fault_;                // under mutex_
  // copying_ or fault_ set: what the door's every console call looks at,
  // without the lock, before it may touch the screen.
  std::atomic<bool> busy_{false};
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
