// A sysop trying the door by hand: the door waits for a telnet caller on a
// loopback port and Debian's telnet client, run in tmux, makes the call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

// A server of this test's own, its socket in the node: a suite run beside it
// (another build on the machine) must not kill its session, and nothing is
// left behind.
void Tmux(const integration::Node& node, const std::string& args) {
  std::string command = "tmux -S " + node.Path("tmux.sock") + " " + args + " >/dev/null 2>&1";
  int rc = std::system(command.c_str());
  (void)rc;
}

TEST(ListenMode, DebianTelnetClientMakesAWholeCall) {
  if (!Have("tmux") || !Have("telnet")) GTEST_SKIP() << "tmux or telnet missing";
  integration::Node node;
  node.Write("VEXO.CFG", CrLf({"Sysop", "The Test BBS", "0", ".", "MSG.ANS", "MSG.ASC", "NONE",
                               "1", "footer", "5", "10", "11", "14", "15", "15", "1", "9", "1",
                               "10", "14"}));
  node.Write("DORINFO1.DEF", TestDorinfo({{4, "COM1"}, {6, "0"}, {7, "TELNET"}, {8, "USER"}, {9, "Loopback"}, {11, "10"}, {12, "60"}}));
  int port = 20000 + static_cast<int>(getpid() % 20000);

  integration::DoorOptions o;
  o.directory = node.dir;
  o.args = {"VEXO.CFG"};
  o.env["FOSSIL_COM1"] = "listen:127.0.0.1:" + std::to_string(port);
  integration::DoorProcess door = integration::StartDoor(o);

  Tmux(node, "kill-server");
  Tmux(node, "new-session -d -s call -x 80 -y 25 'sleep 0.2; telnet 127.0.0.1 " + std::to_string(port) +
       "'");
  // The local copy of what the caller is sent tells where the call is.
  ASSERT_TRUE(integration::ReadUntil(door, "Press any key to Continue", 15)) << door.output;
  Tmux(node, "send-keys -t call ' '");
  ASSERT_TRUE(integration::ReadUntil(door, "Select a Command: ", 10));
  Tmux(node, "send-keys -t call E");
  ASSERT_TRUE(integration::ReadUntil(door, "1) ", 10));
  Tmux(node, "send-keys -t call 'Left by telnet' Enter Enter");
  ASSERT_TRUE(integration::ReadUntil(door, "(y/n)? ", 10));
  Tmux(node, "send-keys -t call y");
  ASSERT_TRUE(integration::ReadUntil(door, "Message Saved.", 10));
  // Q typed while the menu is drawn again cuts it short and is taken at once.
  Tmux(node, "send-keys -t call Q");
  integration::DoorRun run = integration::FinishDoor(door, 15);
  Tmux(node, "kill-server");

  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Returning you to "), std::string::npos);
  // The client's CR LF (or CR NUL) ended the line with nothing carried over.
  EXPECT_NE(node.Read("MSG.ASC").find("\r\n   Left by telnet\r\n\r\n"), std::string::npos)
      << node.Read("MSG.ASC");
}

}  // namespace
}  // namespace integration
