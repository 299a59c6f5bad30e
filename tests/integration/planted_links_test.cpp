// Symbolic links another user put in a shared node directory, where the door
// runs as a user who may read and write more than they may: none is followed,
// so no file of the door's user is shown, written or made through one. The
// sysop's own links are followed as before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

const std::string kSecret = "SECRET of the door's user\r\n";
constexpr uid_t kOtherUser = 65534;

struct PlantedLinks : ::testing::Test {
  Node node;

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "not root: no link can be made another user's";
    node.Write("VEXO.CFG", TestConfig());
    node.Write("DORINFO1.DEF", TestDorinfo());
    for (const char* name : {"MSG.ANS", "MSG.ASC", "MSG.AVT"}) node.Write(name, "old\r\n");
    node.Write("secret", kSecret);
    chmod(node.Path("secret").c_str(), 0600);
  }

  // A link in the node directory to `to`, made by another user or the sysop.
  void Link(const std::string& name, const std::string& to, bool planted) const {
    std::filesystem::remove(node.Path(name));
    ASSERT_EQ(symlink(to.c_str(), node.Path(name).c_str()), 0);
    if (planted) {
      ASSERT_EQ(lchown(node.Path(name).c_str(), kOtherUser, kOtherUser), 0);
    }
  }

  DoorOptions Door(const std::vector<std::string>& switches, const std::string& keys) const {
    DoorOptions o = LocalCall(node, switches, keys);
    o.timeoutSeconds = 10;
    return o;
  }
};

TEST_F(PlantedLinks, AnotherUsersLinkIsNotFollowedAndTheSysopsIs) {
  struct Case {
    const char* link;
    const char* to;  // in the node directory
    bool planted;
    std::vector<std::string> switches;
    std::map<std::string, std::string> env;
    std::string keys;
    int exitCode;
    std::string said;  // what the local output must hold
  } cases[] = {
      {"MSG.ANS", "secret", true, {}, {}, " RQ", 0, "ShowFile Error"},
      {"MSG.ASC", "secret", true, {}, {}, " Enew\r\rYQ", 6,
       "\xFE MSG.ASC: is a symbolic link of another user: not followed"},
      {"MSG.ASC", "made", true, {}, {}, " Enew\r\rYQ", 6, "\xFE MSG.ASC: is a symbolic link of another user"},
      {"VEXO_1.DAT", "made", true, {}, {}, " Enew\r\rYQ", 0, "Message Saved."},
      {"VEXO_1.DAT", "secret", false, {}, {}, " Enew\r\rYQ", 0, "Message Saved."},
      {"VEXO.LOG", "secret", true, {"/LVEXO.LOG"}, {}, " Q", 0, "Normal Program Termination"},
      {"KQ_Debug.Log", "secret", true, {}, {{"KQ_DEBUG", "ON"}}, " Q", 5,
       "\xFE KQ_Debug.Log: is a symbolic link of another user: not followed\r\nRuntime error 5"},
      // The sysop's own: shown and saved through.
      {"MSG.ANS", "secret", false, {}, {}, " RQ", 0, "SECRET of the door's user"},
      {"MSG.ASC", "made", false, {}, {}, " Enew\r\rYQ", 0, "Message Saved."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " -> " + c.to + (c.planted ? ", planted" : ", the sysop's"));
    SetUp();
    Link(c.link, node.Path(c.to), c.planted);
    DoorOptions o = Door(c.switches, c.keys);
    o.env = c.env;

    DoorRun run = integration::RunDoor(o);

    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    if (c.planted) {
      EXPECT_EQ(node.Read("secret"), kSecret);
      EXPECT_EQ(run.output.find("SECRET"), std::string::npos) << run.output;
      EXPECT_FALSE(node.Exists("made"));
    }
    if (!c.planted && std::string(c.to) == "made") {
      EXPECT_NE(node.Read("made").find("   new\r\n"), std::string::npos);
    }
    std::filesystem::remove(node.Path(c.link));
    std::filesystem::remove(node.Path("made"));
    std::filesystem::remove(node.Path("VEXO.ON"));
    std::filesystem::remove(node.Path("KQ_Debug.Log"));
  }
}

// The work file swapped for a link to a file of the door's user while the
// caller sits at the save question: the message saved is what the caller
// typed, from the work file the door keeps open.
TEST_F(PlantedLinks, AWorkFileSwappedAtTheSaveQuestionIsNotWhatIsSaved) {
  DoorOptions o = Door({}, "");
  DoorProcess door = integration::StartDoor(o);
  integration::SendKeys(door, " Ewhat the caller typed\r\r");
  ASSERT_TRUE(integration::ReadUntil(door, "Save this message")) << door.output;
  std::filesystem::remove(node.Path("VEXO_1.DAT"));
  Link("VEXO_1.DAT", node.Path("secret"), true);
  integration::SendKeys(door, "YQ");
  DoorRun run = integration::FinishDoor(door, 10);

  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const char* name : {"MSG.ANS", "MSG.ASC", "MSG.AVT"}) {
    EXPECT_NE(node.Read(name).find("   what the caller typed\r\n"), std::string::npos) << name;
    EXPECT_EQ(node.Read(name).find("SECRET"), std::string::npos) << name;
  }
  EXPECT_EQ(node.Read("secret"), kSecret);
}

}  // namespace
}  // namespace integration
