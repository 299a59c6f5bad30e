#include "platform/console/error_capture_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/runtime_linux.h"

namespace platform {

namespace {

constexpr int kStderr = 2;

// Plain data, for the fault's hook.
volatile sig_atomic_t errorPipe = -1;
volatile sig_atomic_t errorTerminal = -1;  // what standard error was
bool hooked = false;

// Appends what the pipe holds to `text` (nullptr: writes it to the terminal).
void Drain(int pipe, std::string* text) {
  char buffer[1024];
  for (;;) {
    ssize_t n = ::read(pipe, buffer, sizeof buffer);
    if (n <= 0) return;
    if (text) {
      text->append(buffer, static_cast<std::size_t>(n));
    } else {
      ssize_t shown = ::write(errorTerminal, buffer, static_cast<std::size_t>(n));
      (void)shown;
    }
  }
}

void GiveBack(std::string* text) {
  int pipe = errorPipe;
  if (pipe < 0) return;
  errorPipe = -1;
  Drain(pipe, text);
  ::dup2(errorTerminal, kStderr);
  ::close(errorTerminal);
  ::close(pipe);
  errorTerminal = -1;
}

// A stop keeps the pipe: the door goes on after it.
void OnAbandoned(bool dying) {
  if (dying) GiveBack(nullptr);
}

}  // namespace

// The read end never blocks; the write end, standard error, does as it
// always did.
void TakeErrorIntoPipe() {
  if (errorPipe >= 0 || !isatty(kStderr)) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  int terminal = fcntl(kStderr, F_DUPFD_CLOEXEC, 3);
  if (terminal < 0 || fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0 || dup2(ends[1], kStderr) < 0) {
    for (int fd : {ends[0], ends[1], terminal})
      if (fd >= 0) ::close(fd);
    return;
  }
  ::close(ends[1]);
  errorTerminal = terminal;
  errorPipe = ends[0];
  if (!hooked) {
    hooked = true;
    OnAbandon(OnAbandoned);
  }
}

int ErrorPipe() { return errorPipe; }

void DrainErrorPipe(std::string& text) {
  if (errorPipe >= 0) Drain(errorPipe, &text);
}

void GiveErrorBack(std::string& text) { GiveBack(&text); }

}  // namespace platform
