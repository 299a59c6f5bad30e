// The registered wait sources and the one poll over them. Each wait asks
// every source afresh, so a descriptor that opens or closes (a watcher who
// comes or goes, a caller who hangs up) is right the next time round.
#include "platform/wait.h"

#include <algorithm>

namespace platform {

namespace {

std::vector<WaitSource*> sources;

struct Wait {
  WaitSet set;
  std::vector<WaitSource*> asked;
  std::vector<std::size_t> ends;  // where each asked source's entries end
};

Wait wait;

bool Registered(const WaitSource* source) {
  return std::find(sources.begin(), sources.end(), source) != sources.end();
}

}  // namespace

void AddWaitSource(WaitSource& source) {
  if (!Registered(&source)) sources.push_back(&source);
}

void RemoveWaitSource(WaitSource& source) { std::erase(sources, &source); }

void WaitForEvents(int milliseconds) {
  wait.set.fds.clear();
  wait.set.timeout = -1;
  if (milliseconds >= 0) wait.set.LookWithin(milliseconds);
  wait.asked = sources;
  wait.ends.clear();
  for (WaitSource* source : wait.asked) {
    source->AddWaits(wait.set);
    wait.ends.push_back(wait.set.fds.size());
  }

  if (poll(wait.set.fds.data(), wait.set.fds.size(), wait.set.timeout) < 0) {
    // A signal: what it means is looked at by the caller; nothing came.
    for (pollfd& p : wait.set.fds) p.revents = 0;
  }

  // A source that a Woken removes is not told any more.
  std::size_t begin = 0;
  for (std::size_t i = 0; i < wait.asked.size(); ++i) {
    std::span<const pollfd> mine(wait.set.fds.data() + begin, wait.ends[i] - begin);
    begin = wait.ends[i];
    if (Registered(wait.asked[i])) wait.asked[i]->Woken(mine);
  }
}

}  // namespace platform
