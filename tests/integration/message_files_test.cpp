// What a caller leaves in the message files reaches every later caller and
// the BBS's own screens: the files' codes must stay whole and a caller's own
// escapes must stay harmless. And the sysop's key at the menu comes first.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

const std::string kEsc = "\x1b";

std::string Config(const std::string& footer) {
  return TestConfig({{9, footer}});
}

std::string Dorinfo(const std::string& port) {
  return TestDorinfo({{4, port}, {12, "120"}});
}

// The file's last line, without its line end.
std::string LastLine(const std::string& file) {
  if (file.size() < 2 || !file.ends_with("\r\n")) return "(no line end) " + file;
  std::size_t start = file.rfind("\r\n", file.size() - 3);
  return file.substr(start == std::string::npos ? 0 : start + 2, file.size() - 2 - (start + 2));
}

struct MessageFiles : ::testing::Test {
  Node node;

  DoorRun Save(const std::string& footer, const std::string& keys, std::vector<std::string> switches = {}) {
    node.Write("VEXO.CFG", Config(footer));
    node.Write("DORINFO1.DEF", Dorinfo("COM0"));
    return integration::RunDoor(LocalCall(node, switches, keys));
  }
};

TEST_F(MessageFiles, ALongFooterGivesWayToTheCodesAroundIt) {
  // The second footer's own colour code would be cut in the ANSI file.
  struct Case {
    const char* what;
    std::string footer;
    std::string ansiText;
    std::string avatarText;
  } cases[] = {
      {"plain text", std::string(250, 'f'), std::string(237, 'f'), std::string(249, 'f')},
      {"its own code at the cut", std::string(232, 'f') + kEsc + "[1;33mabc", std::string(232, 'f'),
       std::string(232, 'f') + kEsc + "[1;33mabc"},
  };
  for (const Case& c : cases) {
    DoorRun r = Save(c.footer, " EHello\r\rYQ");
    ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.output;

    EXPECT_EQ(LastLine(node.Read("MSG.ANS")), kEsc + "[40;1;33m" + c.ansiText + kEsc + "[40;37m") << c.what;
    EXPECT_EQ(LastLine(node.Read("MSG.AVT")), "\x16\x01\x0e" + c.avatarText + "\x16\x01\x07") << c.what;
    EXPECT_EQ(LastLine(node.Read("MSG.ASC")), c.footer.substr(0, 255)) << c.what;
  }
}

// Sent whole by the caller's terminal (here all typed ahead): a colour stays,
// in each file's own form; a cursor-forward is the blanks it moves over;
// every other sequence is a key that types nothing, and a lone ESC or a
// control byte is refused. So no stored escape moves a reader's cursor.
TEST_F(MessageFiles, ACallersEscapesKeepOnlyColour) {
  auto avt = [](int attribute) { return std::string("\x16\x01") + static_cast<char>(attribute); };
  struct Case {
    std::string typed, ansi, plain, avatar;
  };
  const std::string kCursor = kEsc + "[2J" + kEsc + "[10;5H" + kEsc + "[K" + kEsc + "[s" + kEsc + "[u";
  const Case cases[] = {
      {kEsc + "[1;31mred" + kEsc + "[0m", kEsc + "[1;31mred" + kEsc + "[0m", "red", avt(0x0C) + "red" + avt(0x07)},
      {kCursor + "x", "x", "x", "x"},
      {kEsc + "]0;owned" + "\x07", "0;owned", "0;owned", "0;owned"},  // window title
      {kEsc + "P1$r" + kEsc + "\\", "1$r", "1$r", "1$r"},             // device string
      {kEsc + "[?25ly", "y", "y", "y"},                                 // private mode
      {kEsc + "[65;66pz", "z", "z", "z"},                               // key reassignment
      {"a" + kEsc + "[5Cb", "a     b", "a     b", "a     b"},          // art's gap
      {"end" + kEsc, "end", "end", "end"},                              // cut off
  };
  node.Write("VEXO.CFG", Config("the footer"));
  node.Write("DORINFO1.DEF", Dorinfo("COM1"));
  CallerLine caller;
  std::string keys = " E";
  for (const Case& c : cases) keys += c.typed + "\r";
  caller.Type(keys + "\rYQ");
  DoorOptions o = RemoteCall(node, caller);
  o.args.push_back("/E");
  o.args.push_back("/LVEXO.LOG");
  DoorRun r = integration::RunDoor(o);
  ASSERT_EQ(r.exitCode, 0) << r.output;

  // The log shows the colour as text: a sysop's terminal acts on none of it.
  std::string log = node.Read("VEXO.LOG");
  EXPECT_NE(log.find(">>>> ^[[1;31mred^[[0m\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(kEsc), std::string::npos) << log;

  const struct {
    const char* name;
    std::string Case::*stored;
  } files[] = {{"MSG.ANS", &Case::ansi}, {"MSG.ASC", &Case::plain}, {"MSG.AVT", &Case::avatar}};
  for (const auto& f : files) {
    std::string file = node.Read(f.name);
    for (const Case& c : cases)
      EXPECT_NE(file.find("\r\n   " + c.*f.stored + "\r\n"), std::string::npos) << f.name << ": " << c.*f.stored;
    if (f.stored != &Case::ansi) {
      EXPECT_EQ(file.find(kEsc), std::string::npos) << f.name;
    }
  }
}

// Both keys arrive while the door is stopped at the menu, right after the
// menu's burst of output: the sysop's Q must win over the caller's R.
TEST(MenuKeys, TheSysopsKeyComesBeforeTheCallers) {
  Node node;
  node.Write("VEXO.CFG", Config("the footer"));
  node.Write("DORINFO1.DEF", Dorinfo("COM1"));
  CallerLine caller;
  DoorOptions o = RemoteCall(node, caller);
  DoorProcess door = integration::StartDoor(o);

  ASSERT_TRUE(AwaitCaller(door, caller, "Press any key to Continue")) << caller.seen;
  caller.Type("\r");
  ASSERT_TRUE(AwaitCaller(door, caller, "Select a Command: ")) << caller.seen;

  kill(door.pid, SIGSTOP);
  caller.Type("R");
  integration::SendKeys(door, "Q");
  kill(door.pid, SIGCONT);

  EXPECT_TRUE(AwaitCaller(door, caller, "please wait ...")) << caller.seen;
  EXPECT_EQ(caller.seen.find("There is no message"), std::string::npos) << caller.seen;
  DoorRun run = FinishDoor(door, 10);
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
}  // namespace integration
