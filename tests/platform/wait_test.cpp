// The one idle wait over the registered wait sources, with pipes for
// descriptors.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/wait_linux.h"

namespace {

struct PipeSource : platform::WaitSource {
  int ends[2] = {-1, -1};
  int lookWithin = -1;
  mutable int asked = 0;
  std::vector<pollfd> woken;

  PipeSource() {
    EXPECT_EQ(pipe(ends), 0);
    platform::AddWaitSource(*this);
  }
  ~PipeSource() override {
    platform::RemoveWaitSource(*this);
    close(ends[0]);
    close(ends[1]);
  }

  void AddWaits(platform::WaitSet& set) const override {
    set.Watch(ends[0], POLLIN);
    if (lookWithin >= 0) set.LookWithin(lookWithin);
    ++asked;
  }
  void Woken(std::span<const pollfd> ready) override { woken.assign(ready.begin(), ready.end()); }
  void Poke() const { EXPECT_EQ(write(ends[1], "x", 1), 1); }
};

long Waited(int most) {
  auto start = std::chrono::steady_clock::now();
  platform::WaitForEvents(most);
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Each source is told only of its own descriptors, with what came on them.
TEST(IdleWait, EverySourceIsPolledAndToldOfItsOwnDescriptors) {
  PipeSource quiet, busy;
  busy.Poke();
  EXPECT_LT(Waited(5000), 2000);

  ASSERT_EQ(quiet.woken.size(), 1u);
  EXPECT_EQ(quiet.woken[0].fd, quiet.ends[0]);
  EXPECT_EQ(quiet.woken[0].revents, 0);
  ASSERT_EQ(busy.woken.size(), 1u);
  EXPECT_EQ(busy.woken[0].fd, busy.ends[0]);
  EXPECT_EQ(busy.woken[0].revents & POLLIN, POLLIN);
}

// The caller's bound holds with nothing to wake the wait, and a source can
// only shorten it.
TEST(IdleWait, TheBoundIsTheShortestAsked) {
  PipeSource a, b;
  EXPECT_GE(Waited(150), 140);
  b.lookWithin = 20;
  EXPECT_LT(Waited(5000), 2000);
  a.lookWithin = 1000;
  EXPECT_LT(Waited(5000), 900);
}

TEST(IdleWait, ARemovedSourceIsNoLongerAsked) {
  PipeSource kept;
  {
    PipeSource gone;
    gone.Poke();
    platform::WaitForEvents(0);
    EXPECT_EQ(gone.asked, 1);
    platform::RemoveWaitSource(gone);
    platform::RemoveWaitSource(gone);
    platform::WaitForEvents(0);
    EXPECT_EQ(gone.asked, 1);
  }
  EXPECT_EQ(kept.asked, 2);
}

}  // namespace
