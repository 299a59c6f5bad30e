// The program's run on Linux: RunProgram and its way out (the exit procedure,
// the devices released), and the signals that end a door the way a dropped
// line does, or give the terminal back on a stop or a fault.
#include "platform/runtime_linux.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/run_marks.h"
#include "platform/services.h"

namespace platform {

using namespace run_marks;

namespace {

RunState& state = Run();

std::vector<void (*)()> endingHooks;
// Read in signal handlers: a fixed table, filled before it is needed.
constexpr int kMostAbandonHooks = 8;
void (*abandonHooks[kMostAbandonHooks])(bool) = {};
volatile std::sig_atomic_t abandonHookCount = 0;

void Abandon(bool dying) {
  for (int i = 0; i < abandonHookCount; ++i) abandonHooks[i](dying);
}

// The faults: the process still dies of them, after the hooks.
constexpr int kCrashSignals[3] = {SIGSEGV, SIGABRT, SIGBUS};
struct sigaction previousCrashActions[3];

extern "C" void OnCrash(int signal) {
  Abandon(true);
  for (int i = 0; i < 3; ++i)
    if (kCrashSignals[i] == signal) sigaction(signal, &previousCrashActions[i], nullptr);
  raise(signal);
}

// Every signal whose own action would end the door ends it as a dropped line
// does, through the exit procedure: the terminal given back, the marker and
// the work file erased. The faults (SIGSEGV, SIGBUS, SIGABRT) still kill the
// process, after the abandon hooks.
constexpr int kEndSignals[] = {SIGHUP,  SIGTERM,   SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM, SIGXCPU,
                               SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT, SIGFPE};

// Signals sent with kill() or raise() carry a user code.
bool SentByAProcess(const siginfo_t* info) { return info->si_code <= 0; }

extern "C" void OnEndSignal(int signal, siginfo_t* info, void*) {
  // Past the file-size limit the system itself signals the writer, and the
  // write fails with an error the door reports as a full disk.
  if (signal == SIGXFSZ && info->si_code == SI_USER && info->si_pid == getpid()) return;
  if (signal == SIGFPE && !SentByAProcess(info)) {
    // A real arithmetic fault: the instruction runs again and the process
    // dies of it, with the terminal given back first.
    Abandon(true);
    std::signal(SIGFPE, SIG_DFL);
    return;
  }
  endSignal = 1;
}

extern "C" void OnContinue(int) { resumed = 1; }

void InstallStopHandler();

// The terminal is the shell's while the door is stopped; then the stop the
// signal asked for, as its own action would have made it.
extern "C" void OnStop(int) {
  int saved = errno;
  Abandon(false);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  InstallStopHandler();
  resumed = 1;
  errno = saved;
}

void InstallStopHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

}  // namespace

void InstallSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnEndSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int signal : kEndSignals) sigaction(signal, &action, nullptr);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaction(signal, &action, nullptr);

  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnContinue;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCONT, &action, nullptr);
  InstallStopHandler();
  std::signal(SIGPIPE, SIG_IGN);
}

namespace {

void RunExitProcedure() {
  state.exiting = true;
  Services& s = Installed();

  // An exit procedure that halts (a write that fails on the way out) ends only
  // itself; the rest of the way out still runs, as a DOS exit chain does.
  ExitProc proc = exitProc;
  exitProc = nullptr;
  if (proc) {
    try {
      proc();
    } catch (const HaltRequest&) {
    }
  }

  if (state.faulted && !state.faultReported && s.console) {
    // Before the door's own report is set up the file is named here.
    if (!state.faultFile.empty()) s.console->Write("\xFE " + state.faultFile + ": " + state.faultReason + "\r\n");
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %u at %04X:%04X.\r\n", state.exitCode,
                  state.errorSegment, state.errorOffset);
    s.console->Write(line);
  }
}

void ReleaseDevices() {
  Services& s = Installed();
  for (auto hook : endingHooks) hook();
  if (s.serial) s.serial->Shutdown();
  if (s.keyboard) s.keyboard->Restore();
  if (s.console) {
    s.console->Flush();
    s.console->Restore();
  }
}

}  // namespace

void OnEnding(void (*hook)()) {
  if (std::find(endingHooks.begin(), endingHooks.end(), hook) == endingHooks.end()) endingHooks.push_back(hook);
}

// The faults are caught from the first hook on, run time or not: a console
// made on its own gives the terminal back when it dies too.
void OnAbandon(void (*hook)(bool dying)) {
  for (int i = 0; i < abandonHookCount; ++i)
    if (abandonHooks[i] == hook) return;
  if (abandonHookCount == 0) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnCrash;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kCrashSignals[i], &action, &previousCrashActions[i]);
  }
  if (abandonHookCount < kMostAbandonHooks) {
    abandonHooks[abandonHookCount] = hook;
    abandonHookCount = abandonHookCount + 1;
  }
}

int RunProgram(int argc, char** argv, void (*body)(), const Services& services) {
  SetParams(argc, argv);
  Install(services);
  InstallSignals();
  state = RunState{};
  running = true;

  try {
    body();
    state.exitCode = 0;
  } catch (const HaltRequest&) {
  }

  RunExitProcedure();
  ReleaseDevices();
  running = false;
  return state.exitCode & 0xFF;
}

}  // namespace platform
