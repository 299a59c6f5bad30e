// Calls set up the way a Linux BBS package runs a door: one door directory
// with one configuration for every node, a per-node directory holding the
// door32.sys the BBS wrote, the caller's socket handed over as the descriptor
// that file names, and the door started as `vexo VEXO.CFG /D<file>`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

struct DropFileCall : ::testing::Test {
  Node door;
  CallerLine caller;
  DoorProcess process;
  std::string transcript;

  void SetUp() override {
    unsetenv("FOSSIL_COM1");
    // Line 4 names no directory there is: the drop file comes from /D.
    door.Write("VEXO.CFG", TestConfig({{4, "NO\\SUCH\\DIR"}, {7, "NONE"}}));
  }

  // door32.sys for node `node`, the caller on descriptor `handle`.
  std::string WriteDoor32(const std::string& node, const std::string& handle) {
    std::string name = "nodes/node" + node + "/door32.sys";
    door.Write(name, CrLf({"2", handle, "38400", "Test BBS 1.0", "17", "JANE doe", "Jd", "100", "60", "1", node}));
    return door.Path(name);
  }

  void Start(const std::string& dropFile, const std::map<std::string, std::string>& env = {},
             const std::string& dropSwitch = "/D") {
    DoorOptions o;
    o.directory = door.dir;
    o.args = {"VEXO.CFG", dropSwitch + dropFile};
    o.env = env;
    o.callerFd = caller.doorEnd;
    o.errorFile = door.Path("door.err");
    process = integration::StartDoor(o);
  }

  // Waits for the next `text` the caller is sent, then types `keys`.
  bool Then(const std::string& text, const std::string& keys) {
    bool seen = integration::AwaitCaller(process, caller, text);
    transcript += caller.seen;
    caller.seen.clear();
    if (seen) caller.Type(keys);
    return seen;
  }
};

TEST_F(DropFileCall, Door32SysNamingTheSocketIsAWholeCallOnItsNode) {
  Start(WriteDoor32("2", "3"));

  // The door owns a telnet connection: it answers the caller's negotiation.
  caller.Type("\xff\xfd\x01");
  ASSERT_TRUE(Then("Press any key to Continue", "\r")) << transcript;
  ASSERT_TRUE(Then("Select a Command: ", "E")) << transcript;
  ASSERT_TRUE(Then("1) ", "Hello from node two\r")) << transcript;
  ASSERT_TRUE(Then("2) ", "")) << transcript;
  EXPECT_TRUE(door.Exists("VEXO_2.DAT"));
  EXPECT_FALSE(door.Exists("VEXO_1.DAT"));
  caller.Type("\r");
  ASSERT_TRUE(Then("(y/n)? ", "Y")) << transcript;
  ASSERT_TRUE(Then("Select a Command: ", "Q")) << transcript;
  ASSERT_TRUE(Then("please wait ...\r\n", "")) << transcript;

  DoorRun run = integration::FinishDoor(process, 10);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(transcript.find("\xff\xfb\x01"), std::string::npos);
  EXPECT_NE(run.output.find("\xfe Erasing Data File (VEXO_2.DAT)"), std::string::npos) << run.output;
  EXPECT_NE(door.Read("MSG.ASC").find("Jane Doe says:\r\n\r\n   Hello from node two\r\n"), std::string::npos)
      << door.Read("MSG.ASC");
  EXPECT_FALSE(door.Exists("VEXO.ON"));
  // The line is the one the file names, and nothing says otherwise.
  EXPECT_EQ(door.Read("door.err"), "");
}

// A handle that names no descriptor the door may use is refused before any
// line is looked at, with the reason, and the door stops as with no driver.
TEST_F(DropFileCall, Door32SysWithAHandleThatIsNoSocketIsRefusedWithTheReason) {
  struct Case {
    std::string handle;
    std::string said;
    std::string never;  // what the old reading of the handle would have said
  } cases[] = {
      {"-1", "vexo: COM1: the drop file names no socket (handle -1): for a BBS that runs its doors on a pty, set "
             "FOSSIL_COM1=stdio; for one that waits for the door to connect back, FOSSIL_COM1=connect:<host>:<port>\n",
       "65535"},
      {"99999",
       "vexo: COM1: the drop file names socket handle 99999, which is no descriptor number (0 to 65535)\n",
       "34463"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle);
    Start(WriteDoor32("5", c.handle));
    DoorRun run = integration::FinishDoor(process, 10);

    EXPECT_EQ(run.exitCode, 12) << run.output;
    EXPECT_TRUE(run.output.ends_with("\x07\xFE WARNING!  Fossil Driver NOT detected!!\r\n")) << run.output;
    std::string said = door.Read("door.err");
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(said.find(c.never), std::string::npos);
    EXPECT_EQ(said.find("is not set"), std::string::npos);
  }
}

// A BBS that hands over a raw descriptor says so in FOSSIL_COM1, which wins
// over the drop file's handle (here one the door was never given). The
// switch is matched in any case.
TEST_F(DropFileCall, FossilCom1StillNamesTheLine) {
  Start(WriteDoor32("3", "9"), {{"FOSSIL_COM1", "raw:3"}}, "/d");

  ASSERT_TRUE(Then("Press any key to Continue", "\r")) << transcript;
  ASSERT_TRUE(Then("Select a Command: ", "Q")) << transcript;

  DoorRun run = integration::FinishDoor(process, 10);
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(DropFileCall, NamedDropFileMissingEndsWithCode4) {
  Start(door.Path("nodes/node4/door32.sys"));

  DoorRun run = integration::FinishDoor(process, 10);
  EXPECT_EQ(run.exitCode, 4) << run.output;
  EXPECT_NE(run.output.find("\xfe DORINFO1.DEF file not found!"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace integration
