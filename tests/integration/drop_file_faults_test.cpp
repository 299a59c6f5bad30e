// Small faults a drop file or a long message could show: minutes that wrap,
// a caller name with a terminal's control sequence in it, a word lost from
// the last message line, a drop file deep in a BBS's node folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

std::string Dorinfo(const std::string& first, const std::string& minutes) {
  return TestDorinfo({{7, first}, {12, minutes}});
}

DoorRun RunIn(const Node& node, const std::string& keys, std::vector<std::string> switches = {}) {
  return integration::RunDoor(LocalCall(node, switches, keys));
}

// 32768 and $8000 are -32768 in 16 bits; a first minute must not wrap it to
// 32767 minutes. The first tick counts as a minute except in the first minute
// after midnight, so the door's clock is set to noon.
TEST(DropFileFaults, MinutesAtOrBelowZeroEndTheCallWhateverTheirSpelling) {
  if (FaketimeLibrary().empty()) GTEST_SKIP() << "libfaketime missing";
  for (const char* minutes : {"32768", "$8000", "-32768", "0", "-1"}) {
    Node node;
    node.Write("VEXO.CFG", TestConfig());
    node.Write("DORINFO1.DEF", Dorinfo("JOHN", minutes));
    node.Write("clock.rc", "@2027-01-04 12:00:30\n");
    DoorOptions o = LocalCall(node, {}, " Q");
    o.env.merge(FakeClockEnv(node.Path("clock.rc")));
    DoorRun r = integration::RunDoor(o);
    EXPECT_EQ(r.exitCode, 2) << minutes << r.output;
  }
}

TEST(DropFileFaults, ControlBytesInACallersNameAreBlanked) {
  Node node;
  node.Write("VEXO.CFG", TestConfig());
  node.Write("DORINFO1.DEF", Dorinfo("JO\x1b[6n\x07HN", "120"));
  DoorRun r = RunIn(node, " Ehello\r\rYQ", {"/Lvexo.log"});
  ASSERT_EQ(r.exitCode, 0) << r.output;

  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(node.dir)) {
    std::string name = entry.path().filename().string();
    if (name == "vexo.log" || name == "VEXO.LOG") log = node.Read(name);
  }
  ASSERT_FALSE(log.empty());
  // (An AVATAR file's colour codes hold a 7 of their own.)
  for (const std::string& file : {node.Read("MSG.ANS"), node.Read("MSG.ASC"), node.Read("MSG.AVT"), log}) {
    EXPECT_EQ(file.find("\x1b[6n"), std::string::npos) << file;
    EXPECT_NE(file.find("Jo [6n Hn Smith"), std::string::npos) << file;
  }
  EXPECT_EQ(log.find('\x07'), std::string::npos) << log;
}

// The marker is there while the caller is in the door: a sysop's key that
// stops at the menu lets the test look at it.
TEST(DropFileFaults, TheInUseMarkerHasTheBlankedName) {
  Node node;
  node.Write("VEXO.CFG", TestConfig());
  std::string dorinfo = Dorinfo("JO\x1b[6nHN", "120");
  dorinfo.replace(dorinfo.find("COM0"), 4, "COM1");
  node.Write("DORINFO1.DEF", dorinfo);
  integration::CallerLine caller;
  DoorOptions o = RemoteCall(node, caller);
  integration::DoorProcess door = integration::StartDoor(o);
  ASSERT_TRUE(integration::AwaitCaller(door, caller, "Press any key")) << caller.seen;
  std::string marker = node.Read("VEXO.ON");
  EXPECT_NE(marker.find("Jo [6n"), std::string::npos) << marker;
  EXPECT_EQ(marker.find('\x1b'), std::string::npos) << marker;
  caller.Type(" Q");
  EXPECT_EQ(integration::FinishDoor(door, 10).exitCode, 0);
}

// The line has 70 places. On the last allowed line a word that would wrap
// has no line to go to: keys past the end ring the bell, and the line is
// stored as the caller saw it.
TEST(DropFileFaults, TheLastMessageLineDoesNotWrap) {
  Node node;
  node.Write("VEXO.CFG", TestConfig({{11, "2"}}));
  node.Write("DORINFO1.DEF", Dorinfo("JOHN", "120"));
  std::string full = std::string(64, 'a') + " bcde";  // 69
  DoorRun r = RunIn(node, " Efirst\r" + full + "fghij\rYQ");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string stored = node.Read("MSG.ASC");
  EXPECT_NE(stored.find("   " + full + "f\r\n"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("ghij"), std::string::npos) << stored;
}

TEST(DropFileFaults, ADropFilePathOfAnyLengthIsRead) {
  for (std::size_t folder : {38u, 64u, 120u}) {
    Node node;
    node.Write("VEXO.CFG", TestConfig());
    node.Write("DORINFO1.DEF", Dorinfo("JOHN", "120"));
    std::string deep = node.dir + "/" + std::string(folder, 'n') + "/" + std::string(folder, 'o');
    std::filesystem::create_directories(deep);
    std::filesystem::rename(node.Path("DORINFO1.DEF"), deep + "/DORINFO1.DEF");
    DoorRun r = RunIn(node, " Q", {"/D" + deep + "/DORINFO1.DEF"});
    EXPECT_EQ(r.exitCode, 0) << folder << ": " << (deep.size() + 13) << " characters: " << r.output;
  }
}

}  // namespace
}  // namespace integration
