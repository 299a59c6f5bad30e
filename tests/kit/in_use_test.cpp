// The in-use marker between nodes: the first run holds the lock file and puts
// up the marker, later runs are refused and leave both alone, a marker left
// by a dead run is taken over, a name that holds something else is reported,
// and of two runs starting together exactly one gets the door.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// True when a live process holds the lock of the named file.
bool LockedElsewhere(const std::string& name) {
  int fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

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

  // Another node's live run: the lock file locked through its own
  // descriptor, and its marker.
  void OtherNodeHoldsTheDoor() {
    ASSERT_EQ(platform::Open("VEXO.LCK", platform::OpenMode::LockFile, otherNode), platform::kOk);
    ASSERT_EQ(platform::TryLock(otherNode), platform::kOk);
    p.WriteFile("VEXO.ON", kMarker);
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
  EXPECT_TRUE(LockedElsewhere("VEXO.LCK"));
  EXPECT_TRUE(p.console.output.empty());

  kit::ReleaseDoorInUse();
  EXPECT_FALSE(p.Exists("VEXO.ON"));
  EXPECT_FALSE(LockedElsewhere("VEXO.LCK"));
  // The lock file stays: every node must lock the same file.
  EXPECT_TRUE(p.Exists("VEXO.LCK"));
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

TEST_F(InUseTest, MarkerOfADeadRunIsTakenOverAndTheCallerLetIn) {
  p.WriteFile("vexo.on", kMarker);

  EXPECT_FALSE(Check());
  EXPECT_EQ(kit::InUseNote(), "VEXO.ON was left by a run that no longer runs: taken over.");
  EXPECT_EQ(p.ReadFile("vexo.on"), kMarker);
  EXPECT_TRUE(LockedElsewhere("VEXO.LCK"));

  kit::ReleaseDoorInUse();
  EXPECT_FALSE(p.Exists("vexo.on"));
}

// Something no run can lock stands under the name: it stays the sysop's, is
// reported, and the door is not closed for good.
TEST_F(InUseTest, ANameThatCannotBeAMarkerIsReportedAndTheCallerLetIn) {
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* note;
  } cases[] = {
      {"directory", [] { mkdir("VEXO.ON", 0755); }, "VEXO.ON is a directory"},
      {"dangling link", [] { (void)!symlink("GONE.ON", "VEXO.ON"); }, "VEXO.ON is a symbolic link to nothing"},
      {"link loop", [] { (void)!symlink("VEXO.ON", "VEXO.ON"); }, "VEXO.ON is a symbolic link loop"},
      {"FIFO", [] { mkfifo("VEXO.ON", 0644); }, "VEXO.ON is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    p.console.output.clear();

    EXPECT_FALSE(Check());
    EXPECT_EQ(std::string(kit::InUseNote().View()).find(c.note), 0u) << kit::InUseNote().View();
    EXPECT_NE(p.console.output.find(c.note), std::string::npos);
    EXPECT_EQ(fakes::HaltCode([] { kit::ReleaseDoorInUse(); }), -1);

    std::remove("VEXO.ON");
    rmdir("VEXO.ON");
    EXPECT_FALSE(Check());
    EXPECT_TRUE(kit::InUseNote().empty());
    kit::ReleaseDoorInUse();
  }
  // No draft of a marker stays behind; the lock file does.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"VEXO.LCK"});
}

// A refused run that finds no marker yet looks again for a moment, and is
// refused all the same, making nothing; a lock file that is a link is
// reported and lets the caller in unmarked, its target never made.
TEST_F(InUseTest, ARefusedRunWithoutAMarkerAndALinkedLockFile) {
  ASSERT_EQ(platform::Open("VEXO.LCK", platform::OpenMode::LockFile, otherNode), platform::kOk);
  ASSERT_EQ(platform::TryLock(otherNode), platform::kOk);
  EXPECT_TRUE(Check());
  EXPECT_GE(p.clock.delays.size(), 10u);
  EXPECT_FALSE(p.Exists("VEXO.ON"));
  platform::Close(otherNode);
  otherNode = -1;
  std::remove("VEXO.LCK");

  (void)!symlink("/nonexistent/VEXO.LCK", "VEXO.LCK");
  EXPECT_FALSE(Check());
  EXPECT_EQ(std::string(kit::InUseNote().View()).find("VEXO.LCK is a symbolic link"), 0u) << kit::InUseNote().View();
  kit::ReleaseDoorInUse();
  EXPECT_FALSE(std::filesystem::exists("/nonexistent"));
}

// An owner erases only its own marker: one the sysop put in its place stays.
TEST_F(InUseTest, AnOwnerLeavesAMarkerThatIsNoLongerItsOwn) {
  EXPECT_FALSE(Check());
  std::remove("VEXO.ON");
  p.WriteFile("VEXO.ON", "Closed for the night.\r\n");

  EXPECT_EQ(fakes::HaltCode([] { kit::ReleaseDoorInUse(); }), -1);
  EXPECT_EQ(p.ReadFile("VEXO.ON"), "Closed for the night.\r\n");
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
  EXPECT_TRUE(LockedElsewhere("VEXO.LCK"));

  close(hold[1]);
  for (pid_t child : children) waitpid(child, nullptr, 0);
  close(results[0]);
  close(results[1]);

  // The winner ended without its clean-up: the marker is stale now.
  EXPECT_FALSE(LockedElsewhere("VEXO.LCK"));
  EXPECT_EQ(p.ReadFile("VEXO.ON"), kMarker);
}

}  // namespace
