// A BBS that throws the door's standard error away leaves the sysop only an
// exit code when the call never begins: the reason is in the activity log
// and in VEXO_ERR.LOG beside the configuration file, wherever the BBS started
// the door (WWIV starts its doors from its own root).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

// A port on this host that nothing listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST(EarlyEnd, EveryReasonTheCallDidNotBeginIsInBothLogs) {
  struct Case {
    const char* what;
    std::string handle;
    std::string line;  // FOSSIL_COM1, empty: unset
    std::string said;
  } cases[] = {
      {"handle -1", "-1", "", "vexo: COM1: the drop file names no socket (handle -1)"},
      {"a line that is not there", "0", "/dev/vexo-no-such-line", "vexo: COM1: /dev/vexo-no-such-line"},
      {"a refused connection", "0", "connect:127.0.0.1:" + std::to_string(ClosedPort()), "vexo: COM1: connect:127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node door;
    door.Write("VEXO.CFG", TestConfig({{4, "NO\\SUCH\\DIR"}, {7, "NONE"}}));
    door.Write("node1/door32.sys", CrLf({"2", c.handle, "38400", "Test BBS 1.0", "17", "JANE doe", "Jd", "100", "60", "1", "1"}));
    std::filesystem::create_directory(door.Path("root"));

    DoorOptions o;
    o.directory = door.Path("root");
    o.args = {door.Path("VEXO.CFG"), "/D" + door.Path("node1/door32.sys"), "/L" + door.Path("VEXO.LOG")};
    if (!c.line.empty()) o.env["FOSSIL_COM1"] = c.line;
    o.errorFile = "/dev/null";
    DoorRun run = RunDoor(o);
    ASSERT_EQ(run.exitCode, 12) << run.output;

    std::string log = door.Read("VEXO.LOG");
    EXPECT_NE(log.find("  V.E.X.O. - " + c.said), std::string::npos) << log;
    EXPECT_NE(log.find("  V.E.X.O. - The call did not begin: exit code 12\r\n"), std::string::npos) << log;
    std::string errors = door.Read("VEXO_ERR.LOG");
    EXPECT_NE(errors.find(" - the call did not begin: exit code 12\r\n  " + c.said), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(door.Path("root/VEXO_ERR.LOG")));
  }
}

// A configuration fault ends the run before the switches are read: the
// activity log of /L has it all the same.
TEST(EarlyEnd, AConfigurationFaultIsInTheActivityLog) {
  Node door;
  door.Write("VEXO.CFG", TestConfig({{11, "x5"}}));
  door.Write("DORINFO1.DEF", TestDorinfo());
  DoorOptions o = LocalCall(door, {"/LVEXO.LOG"});
  o.errorFile = "/dev/null";
  DoorRun run = RunDoor(o);
  EXPECT_EQ(run.exitCode, 106) << run.output;
  std::string log = door.Read("VEXO.LOG");
  EXPECT_NE(log.find("V.E.X.O. - A Runtime Error Has Occurred\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ExitCode (TP) = 106 - More info in VEXO_ERR.LOG."), std::string::npos) << log;
}

}  // namespace
}  // namespace integration
