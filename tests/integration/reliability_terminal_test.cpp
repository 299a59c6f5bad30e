// The sysop's terminal only ever shows painted cells. A caller's message and
// a title file full of terminal control strings (window title, clipboard,
// cursor and device reports, leaving the alternate screen) go through a
// whole call; what the sysop's terminal was sent holds nothing but the
// presenter's own cursor, colour and screen-mode sequences.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/integration/door_runner.h"

namespace {

using integration::AwaitCaller;
using integration::CallerLine;
using integration::CrLf;
using integration::DoorOptions;
using integration::DoorProcess;
using integration::DoorRun;
using integration::Node;

const std::string kControlStrings =
    "\x1b]0;owned title\x07\x1b]52;c;SGVsbG8=\x07\x1b[6n\x1b[c\x1bP+q544e\x1b\\\x1b[?1049l\x1b[?25l\x1b" "c\x1b[4i";
const std::string kLeaveAlternateScreen = "\x1b[?1049l";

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
  node.Write("VEXO.CFG", CrLf({"Test Sysop", "The Test BBS", "0", ".", "MSG.ANS", "MSG.ASC", "MSG.AVT", "1",
                               "footer " + kControlStrings, "5", "10", "11", "14", "15", "15", "1", "9", "1", "10",
                               "14"}));
  node.Write("DORINFO1.DEF", CrLf({"THE TEST BBS", "Test", "Sysop", "COM1", "38400 BAUD,N,8,1", " 0", "JOHN",
                                   "SMITH", "Springfield", "1", "100", "100"}));
  node.Write("VEXO_SCR.ANS", CrLf({"title file " + kControlStrings, "Press any key to Continue"}));
  node.Write("VEXO_SCR.ASC", CrLf({"plain title"}));

  CallerLine caller;
  DoorOptions o;
  o.directory = node.dir;
  o.args = {"VEXO.CFG", "/E", "/W"};
  o.env["FOSSIL_COM1"] = "raw:3";
  o.callerFd = caller.doorEnd;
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

}  // namespace
