// A whole call through the door's own serial driver: the caller is the
// test's end of a socketpair that the BBS (the test) hands over as
// descriptor 3, raw or speaking telnet.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

const char IAC = '\xff', DO = '\xfd', WILL = '\xfb';

// The caller's end: what it has been sent so far, read as it arrives.
struct Caller {
  int fd = -1;
  std::string seen;
  bool ended = false;

  bool ReadUntil(const std::string& text, int seconds = 10, std::size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (seen.find(text, from) == std::string::npos && !ended) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200))) <= 0) continue;
      char buffer[65536];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) {
        ended = true;
        break;
      }
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen.find(text, from) != std::string::npos;
  }

  // Waits for text after the end of the last text waited for this way, so a
  // call can be followed step by step however the bytes were split.
  std::size_t mark = 0;
  bool ReadUntilNext(const std::string& text, int seconds = 10) {
    if (!ReadUntil(text, seconds, mark)) return false;
    mark = seen.find(text, mark) + text.size();
    return true;
  }

  void Type(const std::string& bytes) const {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

struct SerialCall : ::testing::Test {
  Node node;
  int bbsEnd = -1;
  Caller caller;
  DoorProcess door;

  void SetUp() override {
    node.Write("VEXO.CFG", TestConfig());
    node.Write("DORINFO1.DEF", TestDorinfo({{4, "COM1"}, {12, "120"}}));
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    bbsEnd = pair[0];
    caller.fd = pair[1];
  }

  void TearDown() override {
    if (door.pid > 0 && door.outFd >= 0) FinishDoor(door, 5);
    close(bbsEnd);
    close(caller.fd);
  }

  void Start(const std::string& backend, std::vector<std::string> switches = {},
             std::map<std::string, std::string> env = {}) {
    DoorOptions o;
    o.directory = node.dir;
    o.args = {"VEXO.CFG"};
    o.args.insert(o.args.end(), switches.begin(), switches.end());
    o.env = std::move(env);
    o.env["FOSSIL_COM1"] = backend + ":3";
    o.callerFd = bbsEnd;
    door = integration::StartDoor(o);
  }

  // Past the title screen to the command prompt.
  void ToMenu(const std::string& enter = "\r") {
    ASSERT_TRUE(caller.ReadUntil("Press any key to Continue")) << caller.seen;
    caller.Type(enter);
    ASSERT_TRUE(caller.ReadUntil("Select a Command: ")) << caller.seen;
  }

  DoorRun Finish() {
    DoorRun run = FinishDoor(door, 10);
    door.outFd = -1;
    return run;
  }
};

TEST_F(SerialCall, RawCallerQuitsAndTheBbsKeepsTheLine) {
  Start("raw");
  ToMenu();
  caller.Type("Q");
  ASSERT_TRUE(caller.ReadUntil("please wait ...\r\n")) << caller.seen;

  DoorRun run = Finish();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("\xfe Normal Program Termination"), std::string::npos) << run.output;

  // The door has ended; the caller is still connected to the BBS.
  const std::string back = "back at the BBS";
  ASSERT_EQ(write(bbsEnd, back.data(), back.size()), static_cast<ssize_t>(back.size()));
  EXPECT_TRUE(caller.ReadUntil(back));
}

TEST_F(SerialCall, TelnetCallerIsAnsweredByTheDoor) {
  Start("telnet");
  caller.Type(std::string{IAC, DO, '\x01', IAC, WILL, '\x18'});
  ToMenu("\r\n");
  EXPECT_NE(caller.seen.find(std::string{IAC, WILL, '\x01'}), std::string::npos);
  EXPECT_NE(caller.seen.find(std::string{IAC, '\xfe', '\x18'}), std::string::npos);

  caller.Type("q");
  DoorRun run = Finish();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(caller.ReadUntil("Returning you to ")) << caller.seen;
}

TEST_F(SerialCall, CallerDroppingTheLineIsCarrierLost) {
  Start("telnet");
  ToMenu();
  close(caller.fd);
  caller.fd = -1;

  DoorRun run = Finish();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("\xfe Carrier Lost"), std::string::npos) << run.output;
}

TEST_F(SerialCall, LoggingOffHangsUpEvenThoughTheBbsHoldsTheLine) {
  Start("raw", {"/GG"});
  ToMenu();
  caller.Type("G");
  ASSERT_TRUE(caller.ReadUntil("Call again soon!")) << caller.seen;

  // The farewell arrives, then the end of the stream, while the BBS's copy
  // of the descriptor is still open.
  caller.ReadUntil("never sent");
  EXPECT_TRUE(caller.ended);
  DoorRun run = Finish();
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(SerialCall, AWholeCallRawAndTelnet) {
  struct Case {
    std::string backend;
    std::string enter;  // what the caller's terminal sends for Return
  } cases[] = {{"raw", "\r"}, {"telnet", "\r\n"}, {"telnet", std::string("\r\0", 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backend + (c.enter.size() == 2 && c.enter[1] == '\n' ? " CR LF" : " CR"));
    const std::string& enter = c.enter;
    TearDown();
    SetUp();
    std::filesystem::remove(node.Path("MSG.ASC"));
    Start(c.backend);
    ToMenu(enter);
    caller.Type("E");
    ASSERT_TRUE(caller.ReadUntilNext("1) ")) << caller.seen;
    caller.Type("Hello" + enter + "World" + enter + enter);
    ASSERT_TRUE(caller.ReadUntilNext("(y/n)? ")) << caller.seen;
    caller.Type("y");
    ASSERT_TRUE(caller.ReadUntilNext("Select a Command: ")) << caller.seen;
    caller.Type("R");
    ASSERT_TRUE(caller.ReadUntilNext("the footer text")) << caller.seen;
    ASSERT_TRUE(caller.ReadUntilNext("Select a Command: ")) << caller.seen;
    caller.Type("Q");
    ASSERT_TRUE(caller.ReadUntilNext("please wait ...\r\n")) << caller.seen;
    DoorRun run = Finish();
    EXPECT_EQ(run.exitCode, 0) << run.output;

    // Colour reaches the caller as the kit's own sequences.
    EXPECT_NE(caller.seen.find("\x1b[0;1;37;40m"), std::string::npos);
    EXPECT_NE(caller.seen.find("   \x1b[40;1;33mJohn Smith\x1b[40;1;36m says:"), std::string::npos);
    // A Return made of two bytes ends the line and leaves nothing behind.
    EXPECT_NE(node.Read("MSG.ASC").find("says:\r\n\r\n   Hello\r\n   World\r\n\r\n  ---"),
              std::string::npos)
        << node.Read("MSG.ASC");
  }
}

TEST_F(SerialCall, CarrierLostWhileTypingKeepsTheOldMessage) {
  const std::string old = CrLf({"", "the old message"});
  node.Write("MSG.ANS", old);
  node.Write("MSG.ASC", old);
  node.Write("MSG.AVT", old);
  Start("raw", {"/LVEXO.LOG"});
  ToMenu();
  caller.Type("E");
  ASSERT_TRUE(caller.ReadUntilNext("1) "));
  caller.Type("half a thou");
  ASSERT_TRUE(caller.ReadUntilNext("thou"));
  close(caller.fd);
  caller.fd = -1;

  DoorRun run = Finish();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("\xfe Erasing Data File (VEXO_1.DAT)"), std::string::npos) << run.output;
  EXPECT_FALSE(node.Exists("VEXO_1.DAT"));
  EXPECT_FALSE(node.Exists("VEXO.ON"));
  EXPECT_NE(node.Read("VEXO.LOG").find("  V.E.X.O. - Carrier Lost.  Returning to BBS.\r\n"),
            std::string::npos);
  for (const char* name : {"MSG.ANS", "MSG.ASC", "MSG.AVT"}) EXPECT_EQ(node.Read(name), old) << name;
}

TEST_F(SerialCall, Byte255InADisplayFileReachesATelnetCallerDoubled) {
  node.Write("MSG.ANS", CrLf({"before\xff" "after"}));
  Start("telnet");
  ToMenu();
  caller.Type("R");
  ASSERT_TRUE(caller.ReadUntilNext("after")) << caller.seen;
  EXPECT_NE(caller.seen.find("before\xff\xff" "after"), std::string::npos);
  caller.Type("Q");
  EXPECT_EQ(Finish().exitCode, 0);
}

TEST_F(SerialCall, ACallerThatStopsReadingEndsTheDoorWithCode7) {
  // A screenful the caller never takes: the line fills and stays full.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "\x1b[1;33m line of a long message that nobody reads\r\n";
  node.Write("MSG.ANS", big);
  // The stall limit shortened from 30 s, as it is everywhere else the same.
  Start("raw", {}, {{"KQ_STALL", "2"}});
  ToMenu();
  caller.Type("R");

  DoorRun run = FinishDoor(door, 90);
  door.outFd = -1;
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_NE(run.output.find("\xfe CTS Timeout -- Program Terminating"), std::string::npos);
  EXPECT_FALSE(node.Exists("VEXO.ON"));
}

}  // namespace
}  // namespace integration
