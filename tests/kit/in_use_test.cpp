// The in-use marker between nodes: the first run holds it, later runs are
// refused and leave it alone, a marker left by a dead run is shown once and
// removed, and of two runs starting together exactly one gets the door.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "kit/bbs/door_context.h"
#include "kit/bbs/in_use.h"
#include "platform/files/files.h"
#include "platform/runtime.h"
#include "tests/fakes/fakes.h"

namespace {

using kit::Kit;

const std::string kMarker =
    "V.E.X.O. v2.15 is currently being played by John Smith on another node.\r\n"
    " \r\n"
    "Please Try Again Later...\r\n"
    " \r\n"
    "Hit RETURN to continue :\r\n";

struct InUseTest : ::testing::Test {
  fakes::FakePlatform p;
  platform::FileHandle otherNode = -1;

  void SetUp() override {
    Kit.DoorName = "V.E.X.O. v2.15";
    Kit.UserName = "John Smith";
    Kit.InUseFile = "VEXO.ON";
    // A key wait would run out the idle allowance and halt with code 3.
    p.clock.sliceHundredths = 6000;
  }
  void TearDown() override {
    if (otherNode >= 0) platform::Close(otherNode);
  }

  // Another node's live run: its marker, locked through its own descriptor.
  void OtherNodeHoldsTheDoor() {
    p.WriteFile("VEXO.ON", kMarker);
    ASSERT_EQ(platform::Open("VEXO.ON", platform::OpenMode::Append, otherNode), platform::kOk);
    ASSERT_EQ(platform::TryLock(otherNode), platform::kOk);
  }

  bool Check() {
    bool inUse = false;
    EXPECT_EQ(fakes::HaltCode([&] { inUse = kit::CheckDoorInUse(); }), -1);
    return inUse;
  }
};

TEST_F(InUseTest, EmptyNameDisablesTheCheck) {
  Kit.InUseFile = "";

  EXPECT_FALSE(Check());
  kit::ReleaseDoorInUse();

  EXPECT_FALSE(p.Exists("VEXO.ON"));
  EXPECT_TRUE(p.console.output.empty());
}

TEST_F(InUseTest, FreeDoorIsMarkedAndHeldUntilRelease) {
  EXPECT_FALSE(Check());

  EXPECT_EQ(p.ReadFile("VEXO.ON"), kMarker);
  EXPECT_TRUE(platform::LockedElsewhere("VEXO.ON"));
  EXPECT_TRUE(p.console.output.empty());

  kit::ReleaseDoorInUse();
  EXPECT_FALSE(p.Exists("VEXO.ON"));
  EXPECT_FALSE(Check());
  kit::ReleaseDoorInUse();
}

TEST_F(InUseTest, RefusedRunShowsTheMarkerAndLeavesItToItsOwner) {
  OtherNodeHoldsTheDoor();

  EXPECT_TRUE(Check());
  EXPECT_EQ(p.console.output, kMarker);
  kit::ReleaseDoorInUse();
  EXPECT_EQ(p.ReadFile("VEXO.ON"), kMarker);

  // A third start while the first still plays is refused as well.
  EXPECT_TRUE(Check());
  kit::ReleaseDoorInUse();
  EXPECT_TRUE(p.Exists("VEXO.ON"));
}

TEST_F(InUseTest, MarkerOfADeadRunIsShownOnceThenRemoved) {
  p.WriteFile("vexo.on", kMarker);

  EXPECT_TRUE(Check());
  EXPECT_EQ(p.console.output, kMarker);
  kit::ReleaseDoorInUse();
  EXPECT_FALSE(p.Exists("vexo.on"));

  p.console.output.clear();
  EXPECT_FALSE(Check());
  EXPECT_TRUE(p.console.output.empty());
  kit::ReleaseDoorInUse();
}

TEST_F(InUseTest, MarkerThatCannotBeCreatedIsARunTimeFault) {
  Kit.InUseFile = "NO\\SUCH\\VEXO.ON";

  EXPECT_EQ(fakes::HaltCode([] { kit::CheckDoorInUse(); }), platform::kPathNotFound);
  EXPECT_TRUE(platform::Run().faulted);
}

TEST_F(InUseTest, OfTwoRunsStartingTogetherExactlyOneGetsTheDoor) {
  int start[2], results[2], hold[2];
  ASSERT_EQ(pipe(start), 0);
  ASSERT_EQ(pipe(results), 0);
  ASSERT_EQ(pipe(hold), 0);

  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(start[1]);
      close(hold[1]);
      char go;
      (void)!read(start[0], &go, 1);
      char answer = '2';
      try {
        answer = kit::CheckDoorInUse() ? '1' : '0';
      } catch (...) {
      }
      (void)!write(results[1], &answer, 1);
      (void)!read(hold[0], &go, 1);
      _exit(0);
    }
  }
  close(start[0]);
  close(start[1]);
  close(hold[0]);

  std::string answers;
  for (int i = 0; i < 2; ++i) {
    char answer = 0;
    ASSERT_EQ(read(results[0], &answer, 1), 1);
    answers += answer;
  }
  EXPECT_TRUE(answers == "01" || answers == "10") << answers;
  EXPECT_TRUE(platform::LockedElsewhere("VEXO.ON"));

  close(hold[1]);
  for (pid_t child : children) waitpid(child, nullptr, 0);
  close(results[0]);
  close(results[1]);

  // The winner ended without its clean-up: the marker is stale now.
  EXPECT_FALSE(platform::LockedElsewhere("VEXO.ON"));
  EXPECT_EQ(p.ReadFile("VEXO.ON"), kMarker);
}

}  // namespace
