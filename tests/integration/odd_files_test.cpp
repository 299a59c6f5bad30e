// Files that are not files, and files the door may not read: a FIFO in any
// file's place must not hold the door in its open, and a fault on a file
// must name it, as a broken configuration line is named.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

const std::string kFifo = "is a FIFO, not a file";

struct OddFiles : ::testing::Test {
  Node node;

  void SetUp() override {
    node.Write("VEXO.CFG", TestConfig());
    node.Write("DORINFO1.DEF", TestDorinfo());
  }

  DoorOptions Door(const std::vector<std::string>& switches, const std::string& keys) const {
    DoorOptions o = LocalCall(node, switches, keys);
    o.timeoutSeconds = 5;
    return o;
  }

  // The door as a user that the permissions of the node apply to.
  DoorOptions AsUser(DoorOptions o) const {
    if (geteuid() != 0) return o;
    chmod(node.dir.c_str(), 0777);
    o.binary = "/usr/bin/setpriv";
    o.args.insert(o.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", VEXO_BINARY});
    return o;
  }
};

TEST_F(OddFiles, AFifoInAnyFilesPlaceIsRefusedAndNothingWaits) {
  struct Case {
    const char* fifo;
    std::vector<std::string> switches;
    std::string keys;
    int exitCode;
    std::string said;  // what the local output must hold
  } cases[] = {
      {"VEXO.CFG", {}, "", 11, "\xFE VEXO.CFG: " + kFifo},
      {"DORINFO1.DEF", {}, "", 5, "DORINFO1.DEF: " + kFifo},
      {"VEXOLANG.1", {}, "", 5, "\xFE VEXOLANG.1: " + kFifo},
      {"VEXO_SCR.ANS", {"/W"}, " Q", 0, "Normal Program Termination"},
      {"VEXO.ON", {}, " Q", 0, "VEXO.ON is not a regular file, not an in-use marker"},
      {"MSG.ANS", {}, " Ex\r\rYQ", 6, "\xFE MSG.ANS: " + kFifo},
      {"MSG.ANS", {}, " RQ", 0, "ShowFile Error"},
      {"VEXO_1.DAT", {}, " E", 6, "\xFE VEXO_1.DAT: " + kFifo},
      {"VEXO.LOG", {"/LVEXO.LOG"}, " Q", 0, "Normal Program Termination"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    if (std::string(c.fifo) == "VEXO_SCR.ANS") node.Write("VEXO_SCR.ASC", "title\r\n");
    if (std::string(c.fifo) == "MSG.ANS") node.Write("MSG.ASC", "old\r\n");
    std::filesystem::remove(node.Path(c.fifo));
    ASSERT_EQ(mkfifo(node.Path(c.fifo).c_str(), 0666), 0);

    DoorRun run = integration::RunDoor(Door(c.switches, c.keys));

    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    struct stat st;
    EXPECT_TRUE(stat(node.Path(c.fifo).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the FIFO stays the sysop's";
    std::filesystem::remove(node.Path(c.fifo));
    if (std::string(c.fifo) == "VEXO.CFG") SetUp();
    if (std::string(c.fifo) == "DORINFO1.DEF") SetUp();
  }
}

// The error log itself a FIFO: the fault is still reported on the screen.
TEST_F(OddFiles, AFifoForTheErrorLogDoesNotHoldTheFaultReport) {
  ASSERT_EQ(mkfifo(node.Path("VEXO_ERR.LOG").c_str(), 0666), 0);
  node.Write("VEXO.CFG", TestConfig({{11, "x5"}}));

  DoorRun run = integration::RunDoor(Door({}, " Q"));

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 106);
  EXPECT_NE(run.output.find("VEXO.CFG line 11: \"x5\" is not a number\r\nRun-time error occurred"),
            std::string::npos)
      << run.output;
}

TEST_F(OddFiles, ARunTimeError5NamesTheFileItCameFrom) {
  struct Case {
    const char* what;
    std::string file;       // made unreadable, or the node directory itself
    std::string named;
  } cases[] = {
      {"drop file", "DORINFO1.DEF", "DORINFO1.DEF: Permission denied"},
      {"language file", "VEXOLANG.1", "\xFE VEXOLANG.1: Permission denied"},
      {"read-only node directory", "", "\xFE " + node.dir + ": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorOptions o = AsUser(Door({}, " Q"));
    if (!c.file.empty()) {
      node.Write(c.file, "x\r\n");
      ASSERT_EQ(chmod(node.Path(c.file).c_str(), 0), 0);
    } else {
      ASSERT_EQ(chmod(node.dir.c_str(), 0555), 0);
    }

    DoorRun run = integration::RunDoor(o);

    EXPECT_EQ(run.exitCode, 5) << run.output;
    std::size_t named = run.output.find(c.named);
    EXPECT_NE(named, std::string::npos) << run.output;
    EXPECT_LT(named, run.output.find("Run-time error occurred")) << run.output;
    // A BBS daemon has no screen: the error log names the file too, where it
    // can be written.
    if (!c.file.empty()) {
      EXPECT_NE(node.Read("VEXO_ERR.LOG").find(c.named), std::string::npos);
    }
    std::filesystem::remove(node.Path("VEXO_ERR.LOG"));
    chmod(node.dir.c_str(), 0777);
    if (!c.file.empty()) std::filesystem::remove(node.Path(c.file));
    if (c.file == "DORINFO1.DEF") SetUp();
  }
}

}  // namespace
}  // namespace integration
