// The registered wait sources and the one poll over them. Each wait asks
// every source afresh, so a descriptor that opens or closes (a watcher who
// comes or goes, a caller who hangs up) is right the next time round.
#include "platform/wait_linux.h"

#include <signal.h>
#include <time.h>

#include <algorithm>

#include "platform/runtime.h"

namespace platform {

namespace {

std::vector<WaitSource*> sources;

struct Wait {
  WaitSet set;
  std::vector<WaitSource*> asked;
  std::vector<std::size_t> ends;  // where each asked source's entries end
};

Wait wait;

// Every signal but a fault's, which must never wait.
sigset_t HeldSignals() {
  sigset_t held;
  sigfillset(&held);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&held, fault);
  return held;
}

// Holds them for its lifetime, through a Halt too.
struct HeldSignalsGuard {
  sigset_t open;
  HeldSignalsGuard() {
    static const sigset_t held = HeldSignals();
    pthread_sigmask(SIG_BLOCK, &held, &open);
  }
  ~HeldSignalsGuard() { pthread_sigmask(SIG_SETMASK, &open, nullptr); }
};

bool Registered(const WaitSource* source) {
  return std::find(sources.begin(), sources.end(), source) != sources.end();
}

}  // namespace

void AddWaitSource(WaitSource& source) {
  if (!Registered(&source)) sources.push_back(&source);
}

void RemoveWaitSource(WaitSource& source) { std::erase(sources, &source); }

// A signal caught after the caller last looked and before the poll began
// would leave the poll to sleep out its whole time. So signals are held from
// here to the poll, which lets them in as it starts, and what one caught
// just before they were held asks for (the end, or the terminal back after a
// stop) is done first.
bool WaitForEvents(int milliseconds) {
  bool ranOut = false;
  {
    HeldSignalsGuard guard;
    CheckSignals();

    wait.set.fds.clear();
    wait.set.timeout = -1;
    if (milliseconds >= 0) wait.set.LookWithin(milliseconds);
    if (SignalUnseen()) wait.set.LookWithin(0);
    wait.asked = sources;
    wait.ends.clear();
    for (WaitSource* source : wait.asked) {
      source->AddWaits(wait.set);
      wait.ends.push_back(wait.set.fds.size());
    }

    timespec bound{wait.set.timeout / 1000, wait.set.timeout % 1000 * 1000000L};
    int ready = ppoll(wait.set.fds.data(), wait.set.fds.size(), wait.set.timeout >= 0 ? &bound : nullptr, &guard.open);
    if (ready < 0) {
      // A signal: what it means is looked at by the caller; nothing came.
      for (pollfd& p : wait.set.fds) p.revents = 0;
    }
    ranOut = ready == 0 && milliseconds >= 0 && wait.set.timeout == milliseconds;
  }

  // A source that a Woken removes is not told any more.
  std::size_t begin = 0;
  for (std::size_t i = 0; i < wait.asked.size(); ++i) {
    std::span<const pollfd> mine(wait.set.fds.data() + begin, wait.ends[i] - begin);
    begin = wait.ends[i];
    if (Registered(wait.asked[i])) wait.asked[i]->Woken(mine);
  }
  return ranOut;
}

}  // namespace platform
