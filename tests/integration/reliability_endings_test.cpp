// Every way a call can end, at every place a caller can be: the caller on a
// raw line, the sysop's console a pseudo-terminal, the wall clock sped up
// where minutes must pass. Whatever ends the door, it leaves the node as a
// normal end does: no work file, no in-use marker, the terminal as it was,
// the message files either the old message or the new one, whole.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

const char* const kMessageFiles[] = {"MSG.ANS", "MSG.ASC", "MSG.AVT"};
// The block character as the sysop's terminal shows it, in UTF-8.
const std::string kBlock = "\xE2\x96\xA0";
const std::string kLeaveAlternateScreen = "\x1b[?1049l";

std::string Config(const std::string& inactivity) {
  return TestConfig({{10, inactivity}});
}

std::string Dorinfo(const std::string& minutes) {
  return TestDorinfo({{4, "COM1"}, {12, minutes}});
}

enum class Ending { CarrierLoss, Hangup, Terminate, TimeUp, Inactivity };

struct EndingCase {
  const char* name;
  Ending ending;
  int code;
  std::string localLine;
  std::string logLine;  // empty: none
};

const EndingCase kEndings[] = {
    {"carrier loss", Ending::CarrierLoss, 1, "Carrier Lost", "Carrier Lost.  Returning to BBS."},
    {"SIGHUP", Ending::Hangup, 1, "Carrier Lost", "Carrier Lost.  Returning to BBS."},
    {"SIGTERM", Ending::Terminate, 1, "Carrier Lost", "Carrier Lost.  Returning to BBS."},
    {"time up", Ending::TimeUp, 2, "Time Limit Exceeded", ""},
    {"inactivity", Ending::Inactivity, 3, "User Inactivity Timeout", "User Inactivity Timeout: 2 Minutes"},
};

// A place in the call: what the caller types, and what the door has sent
// once the caller is there.
struct Step {
  std::string type;
  std::string awaited;
};

struct StateCase {
  const char* name;
  std::vector<Step> steps;
  bool workFile;  // a message has been begun
};

const StateCase kStates[] = {
    {"title", {{"", "Press any key to Continue"}}, false},
    {"menu", {{"", "Press any key to Continue"}, {"\r", "Select a Command: "}}, false},
    {"typing a message",
     {{"", "Press any key to Continue"}, {"\r", "Select a Command: "}, {"E", "1) "}, {"New first", "New first"}},
     true},
    {"the save question",
     {{"", "Press any key to Continue"},
      {"\r", "Select a Command: "},
      {"E", "1) "},
      {"New first\r", "2) "},
      {"\r", "(y/n)? "}},
     true},
    // The old message holds a Ctrl-A: the reader waits for Return there.
    {"showing a file", {{"", "Press any key to Continue"}, {"\r", "Select a Command: "}, {"R", "Old body"}}, false},
};

// What the caller was sent up to the door's end; the BBS still holds the line.
void ReadRest(CallerLine& caller) {
  char buffer[4096];
  pollfd p{caller.fd, POLLIN, 0};
  while (caller.fd >= 0 && poll(&p, 1, 0) > 0) {
    ssize_t n = read(caller.fd, buffer, sizeof buffer);
    if (n <= 0) break;
    caller.seen.append(buffer, static_cast<std::size_t>(n));
  }
}

struct Endings : ::testing::Test {
  Node node;
  std::string oldFiles[3];

  void SetUp() override {
    oldFiles[0] = CrLf({"\x1b[2J", "Old body\x01 rest of the old message"});
    oldFiles[1] = CrLf({"", "Old body\x01 plain"});
    oldFiles[2] = CrLf({"\x0c", "Old body avatar"});
    for (int i = 0; i < 3; ++i) node.Write(kMessageFiles[i], oldFiles[i]);
  }

  void ExpectOldMessage(const std::string& where) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(node.Read(kMessageFiles[i]), oldFiles[i]) << where << kMessageFiles[i];
  }
};

TEST_F(Endings, EveryEndingAtEveryStateGoesThroughTheExitPath) {
  bool fakeClock = !integration::FaketimeLibrary().empty();
  if (!fakeClock) std::cerr << "libfaketime missing: time up and inactivity are not tried\n";

  for (const EndingCase& e : kEndings) {
    bool timed = e.ending == Ending::TimeUp || e.ending == Ending::Inactivity;
    if (timed && !fakeClock) continue;
    for (const StateCase& s : kStates) {
      std::string where = std::string(e.name) + " at " + s.name + ": ";
      SCOPED_TRACE(where);
      node.Write("VEXO.CFG", Config(e.ending == Ending::Inactivity ? "2" : "5"));
      node.Write("DORINFO1.DEF", Dorinfo(e.ending == Ending::TimeUp ? "4" : "100"));
      std::remove(node.Path("VEXO.LOG").c_str());
      std::string clock = node.Path("clock.rc");
      std::ofstream(clock) << "+0 x1\n";

      CallerLine caller;
      DoorOptions o = RemoteCall(node, caller, "raw", {"VEXO.CFG", "/LVEXO.LOG"});
      if (timed) o.env.merge(integration::FakeClockEnv(clock));
      o.terminal = true;
      DoorProcess door = integration::StartDoor(o);

      bool reached = true;
      for (const Step& step : s.steps) {
        if (!step.type.empty()) caller.Type(step.type);
        reached = reached && AwaitCaller(door, caller, step.awaited);
      }
      EXPECT_TRUE(reached) << caller.seen;
      EXPECT_TRUE(node.Exists("VEXO_1.SPY"));

      switch (e.ending) {
        case Ending::CarrierLoss: caller.Drop(); break;
        case Ending::Hangup: kill(door.pid, SIGHUP); break;
        case Ending::Terminate: kill(door.pid, SIGTERM); break;
        case Ending::TimeUp:
        case Ending::Inactivity: integration::SetFakeClock(door, clock, "+0 x600"); break;
      }
      DoorRun run = integration::FinishDoor(door, 20);

      ASSERT_FALSE(run.timedOut) << run.output;
      EXPECT_EQ(run.exitCode, e.code);
      EXPECT_TRUE(run.terminalRestored);

      // The screen is given back, and the last screen follows as plain text:
      // the exit report starts where the cursor was, so its first line may
      // wrap after the block.
      std::size_t left = run.output.rfind(kLeaveAlternateScreen);
      ASSERT_NE(left, std::string::npos);
      std::string report = run.output.substr(left + kLeaveAlternateScreen.size());
      EXPECT_EQ(report.find('\x1b'), std::string::npos) << report;
      // The terminal is cooked again, so its own line ends follow ours.
      EXPECT_NE(report.find(" " + e.localLine + "\r"), std::string::npos) << report;
      std::size_t erasing = report.find(kBlock + " Erasing Data File (VEXO_1.DAT)");
      EXPECT_EQ(erasing != std::string::npos, s.workFile) << report;
      EXPECT_NE(report.find(kBlock + " Closing Log File (VEXO.LOG)"), std::string::npos) << report;

      std::string log = node.Read("VEXO.LOG");
      if (!e.logLine.empty()) {
        EXPECT_NE(log.find("  V.E.X.O. - " + e.logLine + "\r\n"), std::string::npos) << log;
      }

      EXPECT_FALSE(node.Exists("VEXO_1.DAT"));
      EXPECT_FALSE(node.Exists("VEXO.ON"));
      EXPECT_FALSE(node.Exists("VEXO_1.SPY"));
      ExpectOldMessage(where);
      if (e.ending == Ending::Inactivity) {
        ReadRest(caller);
        EXPECT_NE(caller.seen.find("\a\a\a"), std::string::npos);
      }
    }
  }
}

// An end that comes while the message is being saved: each display file is
// the old message or the new one, never a part of either, and no temporary
// file is left beside them.
TEST_F(Endings, AnEndDuringTheSaveLeavesEachFileOldOrNewWhole) {
  Node reference;
  reference.Write("VEXO.CFG", Config("5"));
  reference.Write("DORINFO1.DEF", TestDorinfo());
  DoorOptions local;
  local.directory = reference.dir;
  local.args = {"VEXO.CFG"};
  local.keys = " ENew first\r\rYQ";
  ASSERT_EQ(integration::RunDoor(local).exitCode, 0);
  std::string newFiles[3];
  for (int i = 0; i < 3; ++i) newFiles[i] = reference.Read(kMessageFiles[i]);
  ASSERT_NE(newFiles[0].find("New first"), std::string::npos);

  struct Case {
    const char* name;
    int signal;  // 0: the caller hangs up
    const char* after;  // the end comes when the caller has seen this (empty: at once)
  } cases[] = {{"SIGTERM at once", SIGTERM, ""},
               {"SIGHUP at once", SIGHUP, ""},
               {"carrier at once", 0, ""},
               {"SIGTERM while saving", SIGTERM, "Saving Message"},
               {"carrier while saving", 0, "Saving Message"}};
  for (const Case& k : cases) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(k.name);
      for (int i = 0; i < 3; ++i) node.Write(kMessageFiles[i], oldFiles[i]);
      node.Write("VEXO.CFG", Config("5"));
      node.Write("DORINFO1.DEF", Dorinfo("100"));
      CallerLine caller;
      DoorOptions o = RemoteCall(node, caller);
      DoorProcess door = integration::StartDoor(o);
      ASSERT_TRUE(AwaitCaller(door, caller, "Press any key to Continue"));
      caller.Type("\r");
      ASSERT_TRUE(AwaitCaller(door, caller, "Select a Command: "));
      caller.Type("ENew first\r\r");
      ASSERT_TRUE(AwaitCaller(door, caller, "(y/n)? "));
      caller.Type("Y");
      if (*k.after) AwaitCaller(door, caller, k.after);
      if (k.signal) kill(door.pid, k.signal);
      else caller.Drop();
      DoorRun run = integration::FinishDoor(door, 20);

      ASSERT_FALSE(run.timedOut);
      EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 0) << run.exitCode << run.output;
      for (int i = 0; i < 3; ++i) {
        std::string now = node.Read(kMessageFiles[i]);
        EXPECT_TRUE(now == oldFiles[i] || now == newFiles[i]) << kMessageFiles[i] << ":\n" << now;
        EXPECT_FALSE(node.Exists(std::string(kMessageFiles[i]) + ".$$$"));
      }
      EXPECT_FALSE(node.Exists("VEXO_1.DAT"));
      EXPECT_FALSE(node.Exists("VEXO.ON"));
    }
  }
}

}  // namespace
}  // namespace integration
