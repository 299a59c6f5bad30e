// The built door run the way a sysop runs it in local mode: keys from a pipe,
// the local output captured, the node directory inspected afterwards.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/door_main.h"
#include "app/door_state.h"
#include "platform/exit_codes.h"
#include "tests/integration/door_runner.h"

namespace integration {
namespace {

const std::string kFrame73(73, '\xCD');
const std::string kDash73(73, '-');

std::string Config(const std::vector<std::string>& overrides = {}) {
  std::vector<std::string> lines = TestConfigLines();
  for (std::size_t i = 0; i < overrides.size() && i < lines.size(); ++i)
    if (!overrides[i].empty()) lines[i] = overrides[i] == "-" ? "" : overrides[i];
  return CrLf(lines);
}

std::string Dorinfo(const std::string& graphics = "1") {
  return TestDorinfo({{10, graphics}, {12, "120"}});
}

struct DoorLocal : ::testing::Test {
  Node node;
  void SetUp() override {
    node.Write("VEXO.CFG", Config());
    node.Write("DORINFO1.DEF", Dorinfo());
  }
  DoorRun Run(std::vector<std::string> args, const std::string& keys = "") {
    DoorOptions o;
    o.directory = node.dir;
    o.args = std::move(args);
    o.keys = keys;
    return integration::RunDoor(o);
  }
};

TEST_F(DoorLocal, NoParameterShowsTheUsageScreen) {
  DoorRun r = Run({});
  EXPECT_EQ(r.exitCode, platform::kUsageShown);
  // The screen is the program's own text, shown whole and last, under a
  // title that names this version and over our copyright line.
  std::vector<std::string> screen = app::UsageScreen();
  ASSERT_GE(screen.size(), 3u);
  EXPECT_EQ(screen[1], std::string("  ") + app::kTitleLine);
  EXPECT_NE(screen[1].find(app::kVersionText), std::string::npos);
  EXPECT_EQ(screen[2], "  " + std::string(app::kCopyrightLine));
  EXPECT_TRUE(r.output.ends_with(CrLf(screen))) << r.output;
}

TEST_F(DoorLocal, AMissingConfigurationEndsWithCode11) {
  DoorRun r = Run({"missing.cfg"});
  EXPECT_EQ(r.exitCode, 11);
  EXPECT_TRUE(r.output.ends_with("\xFE Error Reading missing.cfg -- Program Terminating\r\n"))
      << r.output;
}

TEST_F(DoorLocal, ABrokenNumberLineIsARunTimeFaultNamingTheLine) {
  struct Case {
    int line;
    std::string text;
    int code;
  } cases[] = {{10, "abc", 106}, {12, "16", 201}, {16, "8", 201}, {11, "-1", 201}};
  for (const Case& c : cases) {
    std::vector<std::string> overrides(20);
    overrides[static_cast<std::size_t>(c.line - 1)] = c.text;
    node.Write("VEXO.CFG", Config(overrides));
    std::filesystem::remove(node.Path("VEXO_ERR.LOG"));
    DoorRun r = Run({"VEXO.CFG"});
    EXPECT_EQ(r.exitCode, c.code) << c.line;
    std::size_t named = r.output.find("line " + std::to_string(c.line));
    EXPECT_NE(named, std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.text, named), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Run-time error occurred"), std::string::npos);
    EXPECT_NE(r.output.find("Exitcode = " + std::to_string(c.code)), std::string::npos);
    EXPECT_NE(node.Read("VEXO_ERR.LOG").find("Exitcode: " + std::to_string(c.code)),
              std::string::npos);
    // A run that faulted reports nothing else: no exit-code message of its own.
    EXPECT_EQ(r.output.find("Normal Program Termination"), std::string::npos);
  }
}

TEST_F(DoorLocal, AWholeCallLeavesTheThreeDisplayFilesByteForByte) {
  DoorRun r = Run({"VEXO.CFG", "/LVEXO.LOG"}, " EHello there\rSecond line\r\rY" "Q");
  ASSERT_FALSE(r.timedOut) << r.output;
  EXPECT_EQ(r.exitCode, 0);

  // The title line fills the frame above and below it: no notch at its end.
  const std::string kTitle = "  Ombrel Door, Copyright (C) 2026 The VEXO Developers - Share & Enjoy!   ";
  ASSERT_EQ(kTitle.size(), 73u);

  const std::string esc = "\x1b";
  std::string ansi = CrLf({
      esc + "[2J" + esc + "[H",
      "  " + esc + "[44;1;34m" + kFrame73 + esc + "[40;37m",
      "  " + esc + "[44;1;37m" + kTitle +
          esc + "[40;37m",
      "  " + esc + "[44;1;34m" + kFrame73 + esc + "[40;37m",
      "",
      "   " + esc + "[40;1;33m" + "John Smith" + esc + "[40;1;36m" + " says:",
      "",
      "   Hello there",
      "   Second line",
      "",
      "  " + esc + "[44;1;34m" + kFrame73,
      std::string(33, ' ') + esc + "[40;1;33m" + "the footer text" + esc + "[40;37m",
  });
  EXPECT_EQ(node.Read("MSG.ANS"), ansi);

  std::string plain = CrLf({
      "", "  " + kDash73, "  " + kTitle,
      "  " + kDash73, "", "   John Smith says:", "", "   Hello there", "   Second line", "",
      "  " + kDash73, std::string(33, ' ') + "the footer text"});
  EXPECT_EQ(node.Read("MSG.ASC"), plain);

  auto avt = [](int attribute) { return std::string("\x16\x01") + static_cast<char>(attribute); };
  std::string avatar = CrLf({
      "\x0C", "  " + avt(0x19) + kFrame73 + avt(7),
      "  " + avt(0x1F) + kTitle + avt(7),
      "  " + avt(0x19) + kFrame73 + avt(7), "", "   " + avt(14) + "John Smith" + avt(11) + " says:",
      "", "   Hello there", "   Second line", "", "  " + avt(0x19) + kFrame73,
      std::string(33, ' ') + avt(14) + "the footer text" + avt(7)});
  EXPECT_EQ(node.Read("MSG.AVT"), avatar);

  std::size_t erasing = r.output.find("\xFE Erasing Data File (VEXO_1.DAT)\r\n");
  std::size_t normal = r.output.find("\xFE Normal Program Termination\r\n");
  ASSERT_NE(erasing, std::string::npos) << r.output;
  EXPECT_LT(erasing, normal);
  EXPECT_FALSE(node.Exists("VEXO_1.DAT"));
  EXPECT_FALSE(node.Exists("VEXO.ON"));

  std::string log = node.Read("VEXO.LOG");
  EXPECT_NE(log.find("  V.E.X.O. - John Smith on-line.\r\n"), std::string::npos) << log;
  std::size_t entered = log.find("  V.E.X.O. - John Smith entered a new message:\r\n");
  ASSERT_NE(entered, std::string::npos) << log;
  EXPECT_NE(log.find(">>>> Hello there\r\n>>>> Second line\r\n", entered), std::string::npos);
  EXPECT_EQ(log.substr(0, 2), "> ");
}

TEST_F(DoorLocal, ReadShowsTheAnsiMessageAndTheNoMessageText) {
  DoorRun none = Run({"VEXO.CFG"}, " RxQ");
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_NE(none.output.find("There is no message to read.  You could always leave one, though."),
            std::string::npos);

  node.Write("MSG.ANS", CrLf({"\x1b[2J", "ANSI message body"}));
  node.Write("MSG.ASC", CrLf({"", "plain message body"}));
  DoorRun r = Run({"VEXO.CFG"}, " RQ");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("ANSI message body"), std::string::npos);
  EXPECT_EQ(r.output.find("plain message body"), std::string::npos);
}

TEST_F(DoorLocal, ASecondStartShowsTheMarkerAndEndsWithCode14) {
  node.Write("VEXO.ON", CrLf({"V.E.X.O. v2.15 is currently being played by Jane Doe on another node.",
                              " ", "Please Try Again Later...", " ", "Hit RETURN to continue :"}));
  // Jane's door is alive: it holds the door's lock.
  int held = open(node.Path("VEXO.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  DoorRun r = Run({"VEXO.CFG"});
  close(held);
  EXPECT_EQ(r.exitCode, 14);
  EXPECT_NE(r.output.find("is currently being played by Jane Doe on another node."),
            std::string::npos);
  EXPECT_NE(r.output.find("Hit RETURN to continue :"), std::string::npos);
  EXPECT_NE(r.output.find("\xFE V.E.X.O. is in use on another node!  Program Terminating."),
            std::string::npos);
}

TEST_F(DoorLocal, DropFileAndDirectoryFailures) {
  std::filesystem::remove(node.Path("DORINFO1.DEF"));
  DoorRun missing = Run({"VEXO.CFG"});
  EXPECT_EQ(missing.exitCode, 4);
  EXPECT_NE(missing.output.find("\xFE DORINFO1.DEF file not found!"), std::string::npos);

  std::vector<std::string> overrides(20);
  overrides[3] = "NO\\SUCH\\DIR";
  node.Write("VEXO.CFG", Config(overrides));
  DoorRun bad = Run({"VEXO.CFG"});
  EXPECT_EQ(bad.exitCode, 6);
  std::size_t said = bad.output.find("A Directory Change error has occured trying to locate");
  ASSERT_NE(said, std::string::npos) << bad.output;
  EXPECT_NE(bad.output.find("NO\\SUCH\\DIR", said), std::string::npos);
  EXPECT_NE(bad.output.find("\xFE Disk Error -- Program Terminating"), std::string::npos);
}

TEST_F(DoorLocal, NoCtrlAWritesNoFooterAndLogOffNeedsG) {
  DoorOptions o;
  o.directory = node.dir;
  o.args = {"VEXO.CFG", "/noca", "/gx"};
  o.keys = " Eone\r\rY";
  integration::DoorProcess p = integration::StartDoor(o);
  // A key typed while the menu is drawn cuts it short, so log off only once
  // the whole menu is there.
  ASSERT_TRUE(integration::ReadUntil(p, "Message Saved."));
  ASSERT_TRUE(integration::ReadUntil(p, "Select a Command: "));
  integration::SendKeys(p, "X");
  DoorRun r = integration::FinishDoor(p, 10);
  EXPECT_EQ(r.exitCode, 0);
  std::string plain = node.Read("MSG.ASC");
  EXPECT_TRUE(plain.ends_with("  " + kDash73 + "\r\n")) << plain;
  EXPECT_NE(r.output.find("X\x1b[0;1;36;40m )...GoodBye & Log off the BBS"), std::string::npos);
  EXPECT_NE(r.output.find("Thanks for calling "), std::string::npos);
}

}  // namespace
}  // namespace integration
