// Several nodes of one BBS sharing the door's directory. The in-use marker
// must let exactly one caller in however close together the doors start, must
// stay while its owner runs whoever else is refused, and must not lock the
// door for good when its owner died without cleaning up.
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace {

using integration::CrLf;
using integration::DoorOptions;
using integration::DoorProcess;
using integration::DoorRun;
using integration::Node;

const std::string kTitleWait = "Press any key to Continue";
const std::string kRefused = "\xFE V.E.X.O. is in use on another node!  Program Terminating.";

std::string Config(char node) {
  return CrLf({"Test Sysop", "The Test BBS", "0", ".", "MSG.ANS", "MSG.ASC", "MSG.AVT", std::string(1, node),
               "the footer text", "5", "10", "11", "14", "15", "15", "1", "9", "1", "10", "14"});
}

struct Nodes : ::testing::Test {
  Node node;

  void SetUp() override {
    for (char n : {'1', '2', '3', '4'}) node.Write(std::string("NODE") + n + ".CFG", Config(n));
    node.Write("DORINFO1.DEF", CrLf({"THE TEST BBS", "Test", "Sysop", "COM0", "38400 BAUD,N,8,1", " 0", "JOHN",
                                     "SMITH", "Springfield", "1", "100", "100"}));
  }

  DoorOptions On(char n, int gate = -1) const {
    DoorOptions o;
    o.directory = node.dir;
    o.args = {std::string("NODE") + n + ".CFG"};
    o.gateFd = gate;
    return o;
  }
};

// One race of three doors released at the same moment, played to its end:
// the refused ones finish, a late fourth start is tried while the winner sits
// at its title, then the winner quits.
struct Race {
  std::size_t winners = 0;
  std::vector<DoorRun> refused;
  bool markerWhileHeld = false;
  DoorRun late;
  DoorRun winner;
  bool markerAfter = true;
};

Race RunRace(const Node& node, const std::function<DoorOptions(char, int)>& on) {
  Race race;
  int gate[2];
  if (pipe(gate) != 0) return race;
  std::vector<DoorProcess> doors;
  for (char n : {'1', '2', '3'}) doors.push_back(integration::StartDoor(on(n, gate[0])));
  ssize_t released = write(gate[1], "123", 3);
  (void)released;
  close(gate[0]);
  close(gate[1]);

  // A refused door ends at once; the one that took the door waits at its title.
  std::vector<std::size_t> atTitle;
  for (std::size_t i = 0; i < doors.size(); ++i)
    if (integration::ReadUntil(doors[i], kTitleWait)) atTitle.push_back(i);
  race.winners = atTitle.size();
  for (std::size_t i = 0; i < doors.size(); ++i)
    if (atTitle.empty() || i != atTitle[0]) race.refused.push_back(integration::FinishDoor(doors[i], 10));
  race.markerWhileHeld = node.Exists("VEXO.ON");
  DoorOptions late = on('4', -1);
  late.timeoutSeconds = 5;  // a late start that wrongly gets in waits at its title
  race.late = integration::RunDoor(late);
  race.markerWhileHeld = race.markerWhileHeld && node.Exists("VEXO.ON");
  if (atTitle.empty()) return race;

  DoorProcess& winner = doors[atTitle[0]];
  integration::SendKeys(winner, " ");
  integration::ReadUntil(winner, "Select a Command: ");
  integration::SendKeys(winner, "Q");
  race.winner = integration::FinishDoor(winner, 10);
  race.markerAfter = node.Exists("VEXO.ON");
  return race;
}

TEST_F(Nodes, OfThreeStartedAtOnceExactlyOneTakesTheDoor) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Race race = RunRace(node, [this](char n, int gate) { return On(n, gate); });
    ASSERT_EQ(race.winners, 1u);
    for (const DoorRun& refused : race.refused) {
      EXPECT_EQ(refused.exitCode, 14) << refused.output;
      EXPECT_NE(refused.output.find(kRefused), std::string::npos);
    }
    EXPECT_TRUE(race.markerWhileHeld);
    EXPECT_EQ(race.late.exitCode, 14);
    EXPECT_EQ(race.winner.exitCode, 0) << race.winner.output;
    EXPECT_FALSE(race.markerAfter);
  }
}

// The marker must be whole the moment it can be seen: a caller refused in
// the instant after the winner created it is still told who has the door.
TEST_F(Nodes, ACallerRefusedInTheRaceIsToldWhoHasTheDoor) {
  int untold = 0;
  for (int round = 0; round < 30; ++round) {
    Race race = RunRace(node, [this](char n, int gate) { return On(n, gate); });
    for (const DoorRun& refused : race.refused)
      if (refused.output.find("is currently being played by John Smith on another node.") == std::string::npos)
        ++untold;
  }
  EXPECT_EQ(untold, 0) << "refused callers shown an empty marker";
}

TEST_F(Nodes, AMarkerLeftByADeadRunIsShownOnceAndThenTheDoorIsFree) {
  // Nothing holds this marker: its run is gone.
  node.Write("VEXO.ON", CrLf({"V.E.X.O. v2.15 is currently being played by Jane Doe on another node.", " ",
                              "Please Try Again Later...", " ", "Hit RETURN to continue :"}));
  DoorRun shown = integration::RunDoor(On('2'));
  EXPECT_EQ(shown.exitCode, 14);
  EXPECT_NE(shown.output.find("being played by Jane Doe"), std::string::npos);
  EXPECT_FALSE(node.Exists("VEXO.ON"));

  DoorOptions o = On('2');
  o.keys = " Q";
  DoorRun next = integration::RunDoor(o);
  EXPECT_EQ(next.exitCode, 0) << next.output;
  EXPECT_NE(next.output.find(kTitleWait), std::string::npos);
  EXPECT_FALSE(node.Exists("VEXO.ON"));
}

}  // namespace
