// Several nodes of one BBS sharing the door's directory. The in-use marker
// must let exactly one caller in however close together the doors start, must
// stay while its owner runs whoever else is refused, and must be taken over
// by exactly one start when its owner died without cleaning up.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

const std::string kTitleWait = "Press any key to Continue";
const std::string kRefused = "\xFE V.E.X.O. is in use on another node!  Program Terminating.";

std::string Config(char node) {
  return TestConfig({{8, std::string(1, node)}});
}

struct Nodes : ::testing::Test {
  Node node;

  void SetUp() override {
    for (char n : {'1', '2', '3', '4'}) node.Write(std::string("NODE") + n + ".CFG", Config(n));
    node.Write("DORINFO1.DEF", TestDorinfo());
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

bool RunTimeError(const std::string& output) {
  return output.find("Run-time error") != std::string::npos || output.find("Runtime error") != std::string::npos;
}

// Eight nodes, each with its own drop file (a caller of its own name), sharing
// the door's directory and so its marker.
struct EightNodes : ::testing::Test {
  Node node;
  static constexpr const char* kCallers[] = {"ANNA", "BERT", "CARL", "DORA", "EMIL", "FAYE", "GUS", "HAL"};

  void SetUp() override {
    for (int i = 0; i < 8; ++i) {
      char n = static_cast<char>('1' + i);
      std::string drop = std::string("D") + n;
      node.Write(std::string("NODE") + n + ".CFG",
                 TestConfig({{4, drop}, {8, std::string(1, n)}}));
      node.Write(drop + "/DORINFO1.DEF", TestDorinfo({{7, kCallers[i]}}));
    }
  }

  DoorOptions On(int i, int gate = -1) const {
    DoorOptions o;
    o.directory = node.dir;
    o.args = {std::string("NODE") + static_cast<char>('1' + i) + ".CFG", "/LVEXO.LOG"};
    o.gateFd = gate;
    return o;
  }

  // True when the marker says the caller of node i has the door.
  bool MarkerNames(int i) const {
    std::string marker = node.Read("VEXO.ON");
    std::transform(marker.begin(), marker.end(), marker.begin(), [](unsigned char c) { return std::toupper(c); });
    return marker.find(std::string("PLAYED BY ") + kCallers[i] + " SMITH ") != std::string::npos;
  }
};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A door killed while it holds the marker leaves it behind; of eight started
// together the next moment, exactly one takes it over and says so in the
// log, and the rest are refused. The winner is killed in turn for the next
// round.
TEST_F(EightNodes, AKilledOwnersMarkerIsTakenOverByExactlyOneOfEight) {
  DoorProcess owner = integration::StartDoor(On(0));
  ASSERT_TRUE(integration::ReadUntil(owner, kTitleWait));
  const int kRounds = 200;
  int doubles = 0, nobody = 0, faults = 0, wrongCodes = 0;
  for (int round = 0; round < kRounds; ++round) {
    kill(owner.pid, SIGKILL);
    integration::FinishDoor(owner, 10);
    ASSERT_TRUE(node.Exists("VEXO.ON"));

    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<DoorProcess> doors;
    for (int i = 0; i < 8; ++i) doors.push_back(integration::StartDoor(On(i, gate[0])));
    ASSERT_EQ(write(gate[1], "12345678", 8), 8);
    close(gate[0]);
    close(gate[1]);

    std::vector<std::size_t> in;
    for (std::size_t i = 0; i < doors.size(); ++i)
      if (integration::ReadUntil(doors[i], kTitleWait)) in.push_back(i);
    if (in.size() > 1) ++doubles;
    if (in.empty()) ++nobody;
    for (std::size_t i = 0; i < doors.size(); ++i) {
      if (!in.empty() && i == in[0]) continue;
      DoorRun run = integration::FinishDoor(doors[i], 10);
      if (RunTimeError(run.output)) ++faults;
      if (run.exitCode != 14 && !(in.size() > 1 && run.exitCode == -SIGKILL)) ++wrongCodes;
    }
    if (in.empty()) break;
    EXPECT_TRUE(MarkerNames(static_cast<int>(in[0]))) << "round " << round;
    owner = doors[in[0]];
  }
  integration::SendKeys(owner, " Q");
  DoorRun last = integration::FinishDoor(owner, 10);

  EXPECT_EQ(doubles, 0) << "rounds with two callers in";
  EXPECT_EQ(nobody, 0) << "rounds where the stale marker kept everyone out";
  EXPECT_EQ(faults, 0);
  EXPECT_EQ(wrongCodes, 0) << "refused runs that did not end with code 14";
  EXPECT_EQ(last.exitCode, 0) << last.output;
  EXPECT_FALSE(node.Exists("VEXO.ON"));
  EXPECT_EQ(Count(node.Read("VEXO.LOG"), "VEXO.ON was left by a run that no longer runs: taken over."),
            static_cast<std::size_t>(kRounds));
}

// Six nodes starting and quitting as fast as they can: whenever a door is in,
// the marker names its caller, from the title until it quits; every other
// start is refused with code 14; no run ever faults.
TEST_F(EightNodes, SixNodesStartingAndQuittingInALoopShareTheDoorOneAtATime) {
  struct Slot {
    DoorProcess door;
    bool in = false;
    int passesIn = 0;
  };
  const int kNodes = 6, kStarts = 3000;
  Slot slots[kNodes];
  for (int i = 0; i < kNodes; ++i) slots[i].door = integration::StartDoor(On(i));

  int starts = kNodes, ins = 0, refused = 0, faults = 0, wrongCodes = 0, markerNotTheirs = 0;
  std::string firstFault;
  std::vector<bool> finished(kNodes, false);
  while (std::count(finished.begin(), finished.end(), true) < kNodes) {
    std::vector<pollfd> fds;
    for (int i = 0; i < kNodes; ++i) fds.push_back({finished[i] ? -1 : slots[i].door.outFd, POLLIN, 0});
    poll(fds.data(), fds.size(), 5);
    for (int i = 0; i < kNodes; ++i) {
      if (finished[i]) continue;
      Slot& slot = slots[i];
      bool open = integration::ReadAvailable(slot.door);
      if (!slot.in && slot.door.output.find(kTitleWait) != std::string::npos) {
        slot.in = true;
        ++ins;
        if (!MarkerNames(i)) ++markerNotTheirs;
      } else if (slot.in && ++slot.passesIn == 3) {
        // Held a moment, so that others try while it plays.
        if (!MarkerNames(i)) ++markerNotTheirs;
        integration::SendKeys(slot.door, " Q");
      }
      if (open) continue;

      DoorRun run = integration::FinishDoor(slot.door, 10);
      if (RunTimeError(run.output)) ++faults;
      if (slot.in ? run.exitCode != 0 : run.exitCode != 14) ++wrongCodes;
      if (firstFault.empty() && (RunTimeError(run.output) || (slot.in ? run.exitCode != 0 : run.exitCode != 14)))
        firstFault = "exit " + std::to_string(run.exitCode) + ": " + run.output;
      if (!slot.in) ++refused;
      slot = Slot{};
      if (starts < kStarts) {
        slot.door = integration::StartDoor(On(i));
        ++starts;
      } else {
        finished[i] = true;
      }
    }
  }

  RecordProperty("starts", starts);
  RecordProperty("callers_in", ins);
  EXPECT_GT(ins, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(markerNotTheirs, 0) << "a caller in while the marker named another";
  EXPECT_EQ(faults, 0) << firstFault;
  EXPECT_EQ(wrongCodes, 0) << firstFault;
  EXPECT_FALSE(node.Exists("VEXO.ON"));
  for (const auto& entry : std::filesystem::directory_iterator(node.dir))
    EXPECT_EQ(entry.path().filename().string().rfind("VEXO.ON", 0), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace integration
