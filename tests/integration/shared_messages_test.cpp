// Message files a BBS shares between nodes, and set up by its sysop: nodes
// with their own directories and markers save into one text directory at the
// same moment, and every save must succeed with the three files left holding
// one message; a save must keep a symbolic link, a file's mode and owner, and
// write in place where the directory takes no new name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

const char* const kMessageFiles[] = {"VEXOMSG.ANS", "VEXOMSG.ASC", "VEXOMSG.AVT"};
const char* const kSaveLock = "VEXOMSG.LCK";

std::string Config(const std::string& text, char node, const std::string& drop = ".") {
  return TestConfig({{4, drop},
                     {5, text + "/VEXOMSG.ANS"},
                     {6, text + "/VEXOMSG.ASC"},
                     {7, text + "/VEXOMSG.AVT"},
                     {8, std::string(1, node)}});
}

std::string DropFile(const std::string& first) {
  return TestDorinfo({{7, first}});
}

std::vector<std::string> LeftOver(const std::string& dir) {
  std::vector<std::string> extra;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    bool message = name == kSaveLock || name == "VEXOMSG.QUE";
    for (const char* m : kMessageFiles) message = message || name == m;
    if (!message) extra.push_back(name);
  }
  return extra;
}

TEST(SharedText, NodesSavingAtOnceAllSucceedAndTheLastSaveIsInAllThreeFiles) {
  Node root;
  const std::string text = root.Path("Text");
  std::filesystem::create_directories(text);
  const int kNodes = 4, kRounds = 15;
  for (int i = 0; i < kNodes; ++i) {
    std::string dir = "N" + std::to_string(i + 1);
    root.Write(dir + "/VEXO.CFG", Config(text, static_cast<char>('1' + i)));
    root.Write(dir + "/DORINFO1.DEF", DropFile("CALLER" + std::to_string(i + 1)));
  }

  int failedSaves = 0, mixed = 0, foreign = 0;
  for (int round = 0; round < kRounds; ++round) {
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::set<std::string> saved;
    std::vector<DoorProcess> doors;
    for (int i = 0; i < kNodes; ++i) {
      std::string message = "round " + std::to_string(round) + " from node " + std::to_string(i + 1);
      saved.insert("   " + message);
      DoorOptions o;
      o.directory = root.Path("N" + std::to_string(i + 1));
      o.args = {"VEXO.CFG"};
      o.keys = " E" + message + "\r\rYQ";
      o.gateFd = gate[0];
      doors.push_back(integration::StartDoor(o));
    }
    ASSERT_EQ(write(gate[1], "1234", kNodes), kNodes);
    close(gate[0]);
    close(gate[1]);
    for (DoorProcess& door : doors) {
      DoorRun run = integration::FinishDoor(door, 20);
      if (run.exitCode != 0 || run.output.find("Message Saved.") == std::string::npos) ++failedSaves;
    }

    std::string ansi = MessageLine(root.Read("Text/VEXOMSG.ANS"));
    if (MessageLine(root.Read("Text/VEXOMSG.ASC")) != ansi || MessageLine(root.Read("Text/VEXOMSG.AVT")) != ansi)
      ++mixed;
    if (!saved.count(ansi)) ++foreign;
    EXPECT_TRUE(LeftOver(text).empty()) << LeftOver(text).front();
  }
  EXPECT_EQ(failedSaves, 0);
  EXPECT_EQ(mixed, 0) << "rounds whose three files held different messages";
  EXPECT_EQ(foreign, 0);
  // Whoever may open the save lock may hold up every node's saves.
  struct stat st;
  ASSERT_EQ(stat((text + "/" + kSaveLock).c_str(), &st), 0);
  EXPECT_TRUE((st.st_mode & 07777) == 0660 || (st.st_mode & 07777) == 0600) << std::oct << st.st_mode;
}

struct Replacing : ::testing::Test {
  Node node;
  std::string text;

  void SetUp() override {
    text = node.Path("bbs/text");
    std::filesystem::create_directories(text);
    node.Write("VEXO.CFG", Config(text, '1'));
    node.Write("DORINFO1.DEF", DropFile("JOHN"));
  }

  DoorOptions Save(const std::string& message) const {
    DoorOptions o;
    o.directory = node.dir;
    o.args = {"VEXO.CFG"};
    o.keys = " E" + message + "\r\rYQ";
    return o;
  }
};

TEST_F(Replacing, ALinkAModeAndAnOwnerStayAsTheSysopSetThem) {
  // The ANSI file is a link into another directory, the plain file read-only,
  // the AVATAR file another user's.
  std::string elsewhere = node.Path("shown");
  std::filesystem::create_directories(elsewhere);
  node.Write("shown/MESSAGE.ANS", "old\r\n");
  ASSERT_EQ(symlink((elsewhere + "/MESSAGE.ANS").c_str(), (text + "/VEXOMSG.ANS").c_str()), 0);
  node.Write("bbs/text/VEXOMSG.ASC", "old\r\n");
  ASSERT_EQ(chmod((text + "/VEXOMSG.ASC").c_str(), 0444), 0);
  node.Write("bbs/text/VEXOMSG.AVT", "old\r\n");
  ASSERT_EQ(chmod((text + "/VEXOMSG.AVT").c_str(), 0640), 0);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((text + "/VEXOMSG.AVT").c_str(), 1234, 4321), 0);
  }

  DoorRun run = integration::RunDoor(Save("kept as it was"));

  ASSERT_EQ(run.exitCode, 0) << run.output;
  struct stat st;
  ASSERT_EQ(lstat((text + "/VEXOMSG.ANS").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(MessageLine(node.Read("shown/MESSAGE.ANS")), "   kept as it was");
  ASSERT_EQ(stat((text + "/VEXOMSG.ASC").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(MessageLine(node.Read("bbs/text/VEXOMSG.ASC")), "   kept as it was");
  ASSERT_EQ(stat((text + "/VEXOMSG.AVT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
  EXPECT_TRUE(LeftOver(elsewhere).size() == 1 && LeftOver(text).empty());
}

// A text directory the door may not add names to, whose files it may write:
// the save writes them in place. Run as a user the directory refuses; the
// sysop has made the save lock there once.
TEST_F(Replacing, FilesInADirectoryThatTakesNoNewNameAreWrittenInPlace) {
  for (const char* name : kMessageFiles) {
    node.Write(std::string("bbs/text/") + name, "old\r\n");
    ASSERT_EQ(chmod((text + "/" + name).c_str(), 0666), 0);
  }
  node.Write(std::string("bbs/text/") + kSaveLock, "");
  ASSERT_EQ(chmod((text + "/" + kSaveLock).c_str(), 0666), 0);
  ASSERT_EQ(chmod(text.c_str(), 0555), 0);
  DoorOptions o = Save("written in place");
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(node.dir.c_str(), 0777), 0);
    o.binary = "/usr/bin/setpriv";
    o.args.insert(o.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", VEXO_BINARY});
  }

  DoorRun run = integration::RunDoor(o);

  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const char* name : kMessageFiles)
    EXPECT_EQ(MessageLine(node.Read(std::string("bbs/text/") + name)), "   written in place") << name;
  ASSERT_EQ(chmod(text.c_str(), 0755), 0);
}

// A door killed at any step of a save: before its record, between its
// renames, before its record is cleared. strace kills it at the n-th call of
// one kind a save makes, n = 1, 2, ... until a run gets through; after each
// kill, the next run finds the three files holding one message, the old one
// or the new, and no new file left beside them.
struct KilledSave : Replacing, ::testing::WithParamInterface<const char*> {};

TEST_P(KilledSave, AKillAtAnyStepLeavesTheThreeFilesAgreeingAfterTheNextRun) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed: no kill at each step";
  if (std::system("/usr/bin/strace -qq -o /dev/null /bin/true 2>/dev/null") != 0)
    GTEST_SKIP() << "strace may not trace here (ptrace refused): no kill at each step";
  const std::string step = GetParam();
  DoorOptions start = Save("");
  start.keys = " Q";
  int kills = 0;
  for (int n = 1; n <= 16; ++n) {
    SCOPED_TRACE(step + " call " + std::to_string(n));
    std::string message = "saved at " + step + " " + std::to_string(n);
    DoorOptions o = Save(message);
    o.binary = "/usr/bin/strace";
    o.args.insert(o.args.begin(), {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + step, "-e",
                                   "inject=" + step + ":signal=KILL:when=" + std::to_string(n), VEXO_BINARY});
    std::string before = MessageLine(node.Read("bbs/text/VEXOMSG.ASC"));
    DoorRun killed = integration::RunDoor(o);
    ASSERT_FALSE(killed.timedOut);

    DoorRun next = integration::RunDoor(start);
    EXPECT_EQ(next.exitCode, 0) << next.output;
    std::string ansi = MessageLine(node.Read("bbs/text/VEXOMSG.ANS"));
    EXPECT_EQ(MessageLine(node.Read("bbs/text/VEXOMSG.ASC")), ansi);
    EXPECT_EQ(MessageLine(node.Read("bbs/text/VEXOMSG.AVT")), ansi);
    EXPECT_TRUE(ansi == "   " + message || ansi == before) << ansi;
    EXPECT_TRUE(LeftOver(text).empty()) << LeftOver(text).front();
    if (killed.exitCode == 0) break;
    ++kills;
  }
  EXPECT_GT(kills, 0) << "no " << step << " to kill at";
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfStep, KilledSave,
                         ::testing::Values("flock", "lseek", "fsync", "/^rename", "ftruncate"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c; ++c)
                             if (std::isalpha(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// While another node holds the save lock, this save waits for it; its caller
// has been told it is saving, and the old message is still whole. A lock held
// past the bound is not another node saving: the save ends as a disk error
// within the bound, the old message kept. A hang-up during the wait is seen.
struct HeldSaveLock {
  const char* what;
  bool release;   // the holder lets go once the caller is told of the save
  bool hangUp;    // the caller hangs up during the wait instead
  int exitCode;
  double within;  // seconds from the caller being told to the door's end
};

// Each case a call of its own, so that the waits run side by side.
struct ReplacingHeld : Replacing, ::testing::WithParamInterface<HeldSaveLock> {};

TEST_P(ReplacingHeld, ASaveWaitsForAHeldLockABoundedTimeWatchingCarrier) {
  const HeldSaveLock& c = GetParam();
  for (const char* name : kMessageFiles) node.Write(std::string("bbs/text/") + name, "old\r\n");
  integration::CallerLine caller;
  DoorOptions o = Save("");
  o.keys.clear();
  o.env["FOSSIL_COM1"] = "raw:3";
  o.callerFd = caller.doorEnd;
  node.Write("DORINFO1.DEF", TestDorinfo({{4, "COM1"}}));
  DoorProcess door = integration::StartDoor(o);
  ASSERT_TRUE(integration::AwaitCaller(door, caller, "Press any key to Continue"));
  caller.Type(" ");
  ASSERT_TRUE(integration::AwaitCaller(door, caller, "Select a Command: "));
  // Taken only now: held from the start, the lock would hold up the start's
  // look for an interrupted save instead.
  int held = open((text + "/" + kSaveLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  caller.Type("Ewaiting its turn\r\rY");

  EXPECT_TRUE(integration::AwaitCaller(door, caller, "Saving Message ...", 5)) << caller.seen;
  auto told = std::chrono::steady_clock::now();
  for (const char* name : kMessageFiles) EXPECT_EQ(node.Read(std::string("bbs/text/") + name), "old\r\n");
  if (c.release) {
    close(held);
    EXPECT_TRUE(integration::AwaitCaller(door, caller, "Message Saved.", 5)) << caller.seen;
    caller.Type("Q");
  }
  if (c.hangUp) caller.Drop();
  DoorRun run = integration::FinishDoor(door, 15);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - told).count();
  if (!c.release) close(held);

  EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
  EXPECT_LT(took, c.within);
  std::string saved = c.release ? "   waiting its turn" : "(no message line)";
  for (const char* name : kMessageFiles)
    EXPECT_EQ(MessageLine(node.Read(std::string("bbs/text/") + name)), saved) << name;
  if (c.exitCode == 6) {
    EXPECT_GT(took, 4.5) << "the bound is five seconds";
    EXPECT_NE(run.output.find("VEXOMSG.LCK: locked by another process\r\n"), std::string::npos) << run.output;
  }
  EXPECT_TRUE(LeftOver(text).empty()) << LeftOver(text).front();
}

INSTANTIATE_TEST_SUITE_P(Replacing, ReplacingHeld,
                         ::testing::Values(HeldSaveLock{"held for a moment", true, false, 0, 10},
                                           HeldSaveLock{"held for good", false, false, 6, 9},
                                           HeldSaveLock{"a hang-up during the wait", false, true, 1, 2}),
                         [](const ::testing::TestParamInfo<HeldSaveLock>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
}  // namespace integration
