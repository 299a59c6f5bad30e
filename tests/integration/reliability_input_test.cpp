// Bad input from every side: the sysop's files broken in every usual way,
// junk from the caller's line and the local keyboard. The door may refuse,
// fault or carry on, but it always ends on its own with an exit code and the
// message of that code, never by a signal and never by hanging. The wall
// clock runs fast so that a wait nobody answers ends by inactivity.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

const std::vector<std::string> kConfig = TestConfigLines({{10, "1"}});
const std::vector<std::string> kDorinfo = TestDorinfoLines({{12, "20"}});
const std::vector<std::string> kLanguage = {"J", "N", "E", "R", "Q", "=", "-", "Befehl:", "Lesen", "Schreiben",
                                            "Ende", "Tschuess", "Hilfe", "Weiter", "Nichts", "Sichern",
                                            "Sichere", " Gesichert.", "Abgebrochen.", "sagt:", "zeigt"};
const std::vector<std::string> kDisplay = {"\x1b[2J", "\x1b[1;33mHello \x06" "A, it is \x0bI.", "plain line"};

// The exit codes a run may end with, and what the sysop must then see.
const std::map<int, std::string> kCodeMessages = {
    {0, "\xFE Normal Program Termination"}, {2, "\xFE Time Limit Exceeded"},
    {3, "\xFE User Inactivity Timeout"},    {4, ".DEF file not found!"},
    {6, "\xFE Disk Error -- Program Terminating"}, {11, " -- Program Terminating"},
    {100, "Exitcode = 100"},                {106, "Exitcode = 106"},
    {201, "Exitcode = 201"},
};

std::string EveryByte() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

std::string Junk(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(random());
  return s;
}

std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

// A text file broken in each of the ways a disk, an editor or a BBS breaks one.
std::vector<std::pair<std::string, std::string>> Broken(const std::vector<std::string>& lines) {
  std::vector<std::string> huge = lines, numbers = lines, half(lines.begin(), lines.begin() + 3);
  for (std::string& l : huge) l += std::string(64 * 1024, 'w');
  for (std::string& l : numbers)
    if (!l.empty() && (std::isdigit(static_cast<unsigned char>(l.back())))) l = "99999999999999999999";
  std::string ctrlZ = CrLf(lines);
  ctrlZ.insert(ctrlZ.size() / 2, "\x1a");
  return {{"empty", ""},
          {"short", CrLf(half)},
          {"lines of 64 KiB", CrLf(huge)},
          {"binary junk", Junk(4096, 7)},
          {"CR line ends", Joined(lines, "\r")},
          {"LF line ends", Joined(lines, "\n")},
          {"a Ctrl-Z in the middle", ctrlZ},
          {"numbers too large", CrLf(numbers)},
          {"no line end at all", Joined(lines, "")}};
}

struct BadInput : ::testing::Test {
  Node node;
  std::string clock;

  void SetUp() override {
    if (integration::FaketimeLibrary().empty()) GTEST_SKIP() << "libfaketime missing";
    clock = node.Path("clock.rc");
    std::ofstream(clock) << "+0 x600\n";
    node.Write("VEXO.CFG", CrLf(kConfig));
    node.Write("DORINFO1.DEF", CrLf(kDorinfo));
  }

  DoorOptions Options(const std::vector<std::string>& args, const std::string& keys) const {
    DoorOptions o;
    o.directory = node.dir;
    o.args = args;
    o.keys = keys;
    o.env = integration::FakeClockEnv(clock);
    o.timeoutSeconds = 30;
    return o;
  }

  void ExpectCleanEnd(const DoorRun& run, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(run.timedOut);
    ASSERT_GE(run.exitCode, 0) << "ended by signal " << -run.exitCode;
    auto message = kCodeMessages.find(run.exitCode);
    ASSERT_NE(message, kCodeMessages.end()) << "exit code " << run.exitCode << "\n" << run.output.substr(0, 2000);
    EXPECT_NE(run.output.find(message->second), std::string::npos) << run.output.substr(0, 2000);
  }
};

TEST_F(BadInput, BrokenFilesGetAnAnswerNeverACrashOrAHang) {
  struct File {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> args;
    std::string keys;
  } files[] = {
      {"VEXO.CFG", kConfig, {"VEXO.CFG"}, " RxQ"},
      {"DORINFO1.DEF", kDorinfo, {"VEXO.CFG"}, " RxQ"},
      {"VEXOLANG.2", kLanguage, {"VEXO.CFG", "/LANG2"}, " RxQ"},
      {"MSG.ANS", kDisplay, {"VEXO.CFG"}, " R\r\r\rQ"},
      {"VEXO_SCR.ANS", kDisplay, {"VEXO.CFG", "/W"}, " \r\rQ"},
  };
  node.Write("VEXO_SCR.ASC", CrLf({"plain title"}));
  for (const File& f : files) {
    std::string good = CrLf(f.lines);
    for (const auto& [how, bytes] : Broken(f.lines)) {
      node.Write(f.name, bytes);
      ExpectCleanEnd(integration::RunDoor(Options(f.args, f.keys)), std::string(f.name) + ", " + how);
      node.Write(f.name, good);
    }
    if (std::string(f.name) == "VEXOLANG.2" || std::string(f.name) == "MSG.ANS") std::remove(node.Path(f.name).c_str());
  }
}

TEST_F(BadInput, DisplayFilesWithCutOffCodesLongLinesAndEveryByte) {
  const std::string cases[] = {
      CrLf({"ends in \x06", "ends in \x0b", "ends in \x0b[", "ends in \x0b[1", "ends in \x0b]49", "ends in \x1b[",
            "ends in \x1b", "\x0b[zz bad colour", "\x0b]123 unknown text"}),
      "no line end, a cut code \x0b[",
      CrLf({std::string(70000, 'L'), std::string(5000, '\x1b') + "[2J"}),
      EveryByte() + "\r\n" + EveryByte(),
      CrLf({"\x1b[999;999H\x1b[" + std::string(300, '1') + "m\x1b[?1049h\x1b]0;title\x07\x1b[6n\x1bP+q\x1b\\"}),
  };
  int i = 0;
  for (const std::string& bytes : cases) {
    node.Write("MSG.ANS", bytes);
    // Return answers any Ctrl-A wait in the file, Q then leaves.
    ExpectCleanEnd(integration::RunDoor(Options({"VEXO.CFG"}, " R\r\r\r\rQ")), "display case " + std::to_string(i++));
  }
}

TEST_F(BadInput, EveryByteFromTheLocalKeyboard) {
  const std::string every = EveryByte();
  const std::string keys[] = {every, std::string(every.rbegin(), every.rend()),
                              Junk(20000, 3), "\x1b[999~\x1bOZ\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17x\x1b\x1b["};
  int i = 0;
  for (const std::string& k : keys) {
    ExpectCleanEnd(integration::RunDoor(Options({"VEXO.CFG", "/E"}, k)), "keys " + std::to_string(i++));
    EXPECT_FALSE(node.Exists("VEXO.ON"));
    EXPECT_FALSE(node.Exists("VEXO_1.DAT"));
  }
}

// Junk on the caller's line, raw and through telnet: the door keeps its
// node in order whatever it makes of the bytes.
TEST_F(BadInput, EveryByteFromTheCaller) {
  const std::string every = EveryByte();
  const std::string backwards(every.rbegin(), every.rend());
  for (const char* backend : {"raw", "telnet"}) {
    for (const std::string& junk : {every, backwards, Junk(20000, 5)}) {
      SCOPED_TRACE(backend);
      CallerLine caller;
      DoorOptions o = Options({"VEXO.CFG", "/E"}, "");
      o.env["FOSSIL_COM1"] = std::string(backend) + ":3";
      o.callerFd = caller.doorEnd;
      node.Write("DORINFO1.DEF", TestDorinfo({{4, "COM1"}, {12, "20"}}));
      DoorProcess door = integration::StartDoor(o);
      caller.Type(junk);
      DoorRun run = integration::FinishDoor(door, 30);
      ExpectCleanEnd(run, "caller junk");
      EXPECT_FALSE(node.Exists("VEXO.ON"));
      EXPECT_FALSE(node.Exists("VEXO_1.DAT"));
    }
  }
  node.Write("DORINFO1.DEF", CrLf(kDorinfo));
}

// Telnet commands cut into pieces, and broken ones, are taken out of the
// stream and never act as keys: command letters inside them do nothing.
TEST_F(BadInput, TelnetCommandsSplitAcrossReadsAndMalformed) {
  const char IAC = '\xff', SB = '\xfa', SE = '\xf0', DO = '\xfd';
  node.Write("DORINFO1.DEF", TestDorinfo({{4, "COM1"}, {12, "20"}}));
  std::ofstream(clock) << "+0 x1\n";
  CallerLine caller;
  DoorOptions o = Options({"VEXO.CFG"}, "");
  o.env["FOSSIL_COM1"] = "telnet:3";
  o.callerFd = caller.doorEnd;
  DoorProcess door = integration::StartDoor(o);
  ASSERT_TRUE(AwaitCaller(door, caller, "Press any key to Continue"));

  // DO ECHO a byte at a time, each piece sent once the door has answered
  // the one before with output of its own.
  caller.Type(std::string(1, IAC));
  caller.Type(std::string(1, DO));
  caller.Type("\x01");
  ASSERT_TRUE(AwaitCaller(door, caller, std::string{IAC, '\xfb', '\x01'}));

  caller.Type("\r");
  ASSERT_TRUE(AwaitCaller(door, caller, "Select a Command: "));
  std::string broken = std::string{IAC, SB, '\x18'} + "QEQE" + std::string(5000, 'Q') + std::string{IAC, SE};
  broken += std::string{IAC, '\x10', IAC, SE, IAC, SB, IAC, IAC, 'Q', IAC, SE, IAC, DO, '\xee', IAC, '\xfb'};
  for (char b : broken) caller.Type(std::string(1, b));
  caller.Type("\x01R");
  ASSERT_TRUE(AwaitCaller(door, caller, "There is no message to read.")) << caller.seen.substr(caller.seen.size() - 300);
  caller.Type("xQ");
  DoorRun run = integration::FinishDoor(door, 20);
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
}  // namespace integration
