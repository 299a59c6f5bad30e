// The sysop's terminal and standard output, as a sysop meets them:
// - only painted cells reach the terminal: a caller's message and a title
//   file full of terminal control strings (window title, clipboard, cursor
//   and device reports, leaving the alternate screen) go through a whole
//   call, and the terminal was sent nothing but the presenter's own cursor,
//   colour and screen-mode sequences;
// - every signal that would end the door ends it as a lost carrier, with
//   the terminal given back and the node's files erased;
// - a door stopped from the shell gives the terminal back, and takes it
//   again when continued;
// - a pipe on standard output that nobody reads holds up neither the caller
//   nor the end of the call.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

const std::string kControlStrings =
    "\x1b]0;owned title\x07\x1b]52;c;SGVsbG8=\x07\x1b[6n\x1b[c\x1bP+q544e\x1b\\\x1b[?1049l\x1b[?25l\x1b" "c\x1b[4i";
const std::string kLeaveAlternateScreen = "\x1b[?1049l";
const std::string kEnterAlternateScreen = "\x1b[?1049h";

std::string Config() {
  return TestConfig();
}

std::string RemoteDorinfo() {
  return TestDorinfo({{4, "COM1"}});
}

// Reads the door's output until `text` comes after `from`.
bool ReadUntilAfter(DoorProcess& door, const std::string& text, std::size_t from) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (door.output.find(text, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{door.outFd, POLLIN, 0};
    poll(&p, 1, 100);
    if (!integration::ReadAvailable(door)) return door.output.find(text, from) != std::string::npos;
  }
  return true;
}

// A node with a caller at the menu, the door on a terminal of its own. The
// door runs in a process group of its own, as a shell's job does, so that a
// stop signal stops it.
struct CallAtTheMenu {
  Node node;
  CallerLine caller;
  DoorProcess door;

  CallAtTheMenu() {
    node.Write("VEXO.CFG", Config());
    node.Write("DORINFO1.DEF", RemoteDorinfo());
    DoorOptions o;
    o.directory = node.dir;
    o.binary = "/usr/bin/perl";
    o.args = {"-e", "setpgrp(0, 0); exec {$ARGV[0]} @ARGV or die", VEXO_BINARY, "VEXO.CFG"};
    o.env["FOSSIL_COM1"] = "raw:3";
    o.callerFd = caller.doorEnd;
    o.terminal = true;
    door = integration::StartDoor(o);
  }

  bool AtTheMenu() {
    if (!AwaitCaller(door, caller, "Press any key to Continue")) return false;
    caller.Type("\r");
    return AwaitCaller(door, caller, "Select a Command: ");
  }

  // The terminal's mode as the door left it.
  termios Mode() const {
    termios mode{};
    int slave = open(door.terminalName.c_str(), O_RDWR | O_NOCTTY);
    if (slave >= 0) tcgetattr(slave, &mode), close(slave);
    return mode;
  }
};

// The first sequence in `bytes` that the presenter does not write itself:
// CSI with digits and ';' ending in H, m or J, or one of its private modes.
std::string ForeignSequence(const std::string& bytes, bool plainControls) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '\r' || b == '\n') {
      if (!plainControls) return "a line end while painting";
      continue;
    }
    if (b == 0x07) continue;
    if (b == 0x1b) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return bytes.substr(i, 8);
      std::size_t j = i + 2;
      bool mode = j < bytes.size() && bytes[j] == '?';
      if (mode) ++j;
      std::size_t digits = j;
      while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) ++j;
      std::string body = bytes.substr(digits, j - digits);
      char final = j < bytes.size() ? bytes[j] : '\0';
      bool ours = mode ? (final == 'h' || final == 'l') && (body == "25" || body == "7" || body == "1049")
                       : final == 'H' || final == 'm' || final == 'J';
      if (!ours) return bytes.substr(i, j + 1 - i);
      i = j;
      continue;
    }
    if (b < 0x20 || b == 0x7f) return "control byte " + std::to_string(b);
  }
  return "";
}

TEST(SysopTerminal, ControlStringsFromTheCallerAndFilesArriveOnlyAsPaintedCells) {
  Node node;
  node.Write("VEXO.CFG", TestConfig({{9, "footer " + kControlStrings}}));
  node.Write("DORINFO1.DEF", TestDorinfo({{4, "COM1"}}));
  node.Write("VEXO_SCR.ANS", CrLf({"title file " + kControlStrings, "Press any key to Continue"}));
  node.Write("VEXO_SCR.ASC", CrLf({"plain title"}));

  CallerLine caller;
  DoorOptions o = RemoteCall(node, caller, "raw", {"VEXO.CFG", "/E", "/W"});
  o.terminal = true;
  DoorProcess door = integration::StartDoor(o);

  ASSERT_TRUE(AwaitCaller(door, caller, "Press any key to Continue")) << caller.seen;
  caller.Type("\r");
  ASSERT_TRUE(AwaitCaller(door, caller, "Select a Command: "));
  caller.Type("E");
  ASSERT_TRUE(AwaitCaller(door, caller, "1) "));
  caller.Type("line " + kControlStrings + "\r\r");
  ASSERT_TRUE(AwaitCaller(door, caller, "(y/n)? "));
  caller.Type("Y");
  ASSERT_TRUE(AwaitCaller(door, caller, "Message Saved."));
  caller.Type("R");
  ASSERT_TRUE(AwaitCaller(door, caller, "footer "));
  caller.Type("Q");
  ASSERT_TRUE(AwaitCaller(door, caller, "please wait"));
  DoorRun run = integration::FinishDoor(door, 20);

  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.terminalRestored);
  // The caller did get the strings: the door relays them, it only keeps
  // them off the sysop's terminal.
  EXPECT_NE(caller.seen.find("\x1b]0;owned title"), std::string::npos);

  auto count = [&](const std::string& s) {
    std::size_t n = 0;
    for (std::size_t at = run.output.find(s); at != std::string::npos; at = run.output.find(s, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\x1b[?1049h"), 1u);
  EXPECT_EQ(count(kLeaveAlternateScreen), 1u);
  std::size_t left = run.output.rfind(kLeaveAlternateScreen);
  ASSERT_NE(left, std::string::npos);
  EXPECT_EQ(ForeignSequence(run.output.substr(0, left + kLeaveAlternateScreen.size()), false), "");
  std::string report = run.output.substr(left + kLeaveAlternateScreen.size());
  EXPECT_EQ(ForeignSequence(report, true), "") << report;
  EXPECT_NE(report.find("Normal Program Termination"), std::string::npos) << report;
}

TEST(SysopTerminal, EverySignalThatWouldEndTheDoorEndsItAsALostCarrier) {
  for (int signal : {SIGQUIT, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGFPE, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                     SIGRTMIN + 3, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    CallAtTheMenu call;
    ASSERT_TRUE(call.AtTheMenu()) << call.caller.seen;
    ASSERT_TRUE(call.node.Exists("VEXO.ON"));
    kill(call.door.pid, signal);
    DoorRun run = integration::FinishDoor(call.door, 20);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.terminalRestored);
    std::size_t left = run.output.rfind(kLeaveAlternateScreen);
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(run.output.find(" Carrier Lost\r", left), std::string::npos) << run.output.substr(left);
    EXPECT_FALSE(call.node.Exists("VEXO.ON"));
    EXPECT_FALSE(call.node.Exists("VEXO_1.DAT"));
  }
}

TEST(SysopTerminal, AStoppedDoorGivesTheTerminalBackAndTakesItAgainWhenContinued) {
  CallAtTheMenu call;
  ASSERT_TRUE(call.AtTheMenu()) << call.caller.seen;
  ASSERT_FALSE(call.Mode().c_lflag & ICANON) << "raw while the door runs";

  kill(call.door.pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(call.door.pid, &status, WUNTRACED), call.door.pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  ASSERT_TRUE(ReadUntil(call.door, kLeaveAlternateScreen)) << "the shell gets its screen back";
  termios shell = call.Mode();
  EXPECT_TRUE(shell.c_lflag & ICANON);
  EXPECT_TRUE(shell.c_lflag & ECHO);
  integration::ReadAvailable(call.door);
  std::size_t stopped = call.door.output.size();

  // The shell's `fg`.
  kill(call.door.pid, SIGCONT);
  ASSERT_TRUE(ReadUntilAfter(call.door, kEnterAlternateScreen, stopped)) << call.door.output.substr(stopped);
  std::size_t entered = call.door.output.find(kEnterAlternateScreen, stopped);
  ASSERT_TRUE(ReadUntilAfter(call.door, "Select a Command", entered)) << "the screen is painted again";
  termios again = call.Mode();
  EXPECT_FALSE(again.c_lflag & (ICANON | ECHO));

  call.caller.Type("Q");
  DoorRun run = integration::FinishDoor(call.door, 20);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.terminalRestored);
}

// Three mebibytes of a message to a caller while standard output is a pipe
// that is never read; the caller gets all of it, and then hangs up or the
// BBS ends the door.
TEST(SysopTerminal, APipeNobodyReadsHoldsUpNeitherTheCallerNorTheEnd) {
  std::string message;
  for (int line = 0; message.size() < 3u * 1024 * 1024; ++line)
    message += "\x1b[1;3" + std::to_string(line % 8) + "mline " + std::to_string(line) + std::string(70, '\xB1') + "\r\n";
  message += "END OF THE MESSAGE\r\n";

  for (bool hangUp : {true, false}) {
    SCOPED_TRACE(hangUp ? "the caller hangs up" : "SIGTERM");
    Node node;
    node.Write("VEXO.CFG", Config());
    node.Write("DORINFO1.DEF", RemoteDorinfo());
    node.Write("MSG.ANS", message);
    CallerLine caller;
    DoorOptions o = RemoteCall(node, caller);
    DoorProcess door = integration::StartDoor(o);
    DoorProcess unread = door;
    unread.outFd = -1;  // the test never looks at the door's standard output

    ASSERT_TRUE(AwaitCaller(unread, caller, "Press any key to Continue")) << caller.seen;
    caller.Type("\r");
    ASSERT_TRUE(AwaitCaller(unread, caller, "Select a Command: "));
    caller.Type("R");
    ASSERT_TRUE(AwaitCaller(unread, caller, "END OF THE MESSAGE", 30)) << caller.seen.size() << " bytes arrived";
    ASSERT_TRUE(AwaitCaller(unread, caller, "Select a Command: "));

    if (hangUp) {
      caller.Drop();
    } else {
      kill(door.pid, SIGTERM);
    }
    int status = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(door.pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool ended = WIFEXITED(status) || WIFSIGNALED(status);
    if (!ended) kill(door.pid, SIGKILL), waitpid(door.pid, &status, 0);
    close(door.outFd);
    close(door.inFd);

    ASSERT_TRUE(ended) << "the door did not end";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(node.Exists("VEXO.ON"));
    EXPECT_FALSE(node.Exists("VEXO_1.DAT"));
  }
}

}  // namespace
}  // namespace integration
