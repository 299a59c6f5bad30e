// What the sysop learns when a node is set up wrong: the exit code a BBS
// reads, the line on standard error under a daemon, the detail in
// VEXO_ERR.LOG, and a stop before the caller is let in.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

std::vector<std::string> ConfigLines() {
  return TestConfigLines();
}

std::string Dorinfo(const std::string& port) {
  return TestDorinfo({{4, port}, {12, "120"}});
}

// The lines the door wrote to standard error.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

struct StartupChecks : ::testing::Test {
  Node node;
  std::string errors;

  void SetUp() override {
    node.Write("VEXO.CFG", CrLf(ConfigLines()));
    node.Write("DORINFO1.DEF", Dorinfo("COM0"));
  }

  DoorRun Run(std::vector<std::string> args, const std::string& keys,
              std::map<std::string, std::string> env = {}) {
    DoorOptions o;
    o.directory = node.dir;
    o.args = std::move(args);
    o.keys = keys;
    o.env = std::move(env);
    o.errorFile = node.Path("door.err");
    o.timeoutSeconds = 15;
    DoorRun run = integration::RunDoor(o);
    errors = node.Read("door.err");
    return run;
  }
};

TEST_F(StartupChecks, NoSerialDriverIsNotANormalCall) {
  node.Write("DORINFO1.DEF", Dorinfo("COM1"));
  DoorRun r = Run({"VEXO.CFG"}, "", {{"FOSSIL_COM1", node.Path("no-such-device")}});

  EXPECT_EQ(r.exitCode, 12);
  EXPECT_TRUE(r.output.ends_with("\x07\xFE WARNING!  Fossil Driver NOT detected!!\r\n")) << r.output;
  EXPECT_EQ(r.output.find("Normal Program Termination"), std::string::npos);
  EXPECT_NE(errors.find("no-such-device"), std::string::npos) << errors;
}

// Each trap leaves the door running as before, with one line for the sysop.
TEST_F(StartupChecks, EachQuietTrapGetsOneLineOnStandardError) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string port;
    std::map<std::string, std::string> env;
    int configLines;
    std::string said;
  } cases[] = {
      {"a log that cannot be opened", {"VEXO.CFG", "/Lno-dir/vexo.log"}, "COM0", {}, 20,
       "vexo: the activity log NO-DIR/VEXO.LOG cannot be opened (path not found)"},
      {"a local call with a line set up", {"VEXO.CFG"}, "COM0", {{"FOSSIL_COM1", "raw:3"}}, 20,
       "vexo: the drop file names a local call (COM0): FOSSIL_COM1 is not used"},
      {"a short configuration", {"VEXO.CFG"}, "COM0", {}, 15,
       "vexo: VEXO.CFG has 15 of its 20 lines: the missing ones read as empty or 0"},
      {"no line chosen", {"VEXO.CFG"}, "COM1", {}, 20,
       "vexo: FOSSIL_COM1 is not set: the caller is looked for on /dev/ttyS0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = ConfigLines();
    lines.resize(static_cast<std::size_t>(c.configLines));
    node.Write("VEXO.CFG", CrLf(lines));
    node.Write("DORINFO1.DEF", Dorinfo(c.port));

    DoorRun r = Run(c.args, " Q", c.env);

    EXPECT_FALSE(r.timedOut) << c.what;
    std::vector<std::string> said = Lines(errors);
    ASSERT_GE(said.size(), 1u) << c.what;
    EXPECT_EQ(said[0].substr(0, c.said.size()), c.said) << c.what;
    // Whether /dev/ttyS0 opens is the machine's business; the local runs go on to the end.
    if (c.port == "COM0") {
      EXPECT_EQ(said.size(), 1u) << c.what << ": " << errors;
      EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.output;
    }
  }
}

TEST_F(StartupChecks, AConfigurationFaultIsDetailedInTheErrorLog) {
  std::vector<std::string> lines = ConfigLines();
  lines[9] = "x5";
  node.Write("VEXO.CFG", CrLf(lines));
  DoorRun r = Run({"VEXO.CFG"}, " Q");

  EXPECT_EQ(r.exitCode, 106);
  std::string log = node.Read("VEXO_ERR.LOG");
  std::size_t offset = log.find("  Offset:  ");
  ASSERT_NE(offset, std::string::npos) << log;
  EXPECT_EQ(log.substr(log.find("\r\n", offset) + 2), "VEXO.CFG line 10: \"x5\" is not a number\r\n");
}

TEST_F(StartupChecks, ANodeCharacterNoFileNameCanHoldStopsBeforeTheCaller) {
  struct Case {
    std::string node;
    std::string shown;
  } cases[] = {{std::string("\0", 1), "^@"}, {"/", "/"}, {"\x01", "^A"}};
  for (const Case& c : cases) {
    std::vector<std::string> lines = ConfigLines();
    lines[7] = c.node;
    node.Write("VEXO.CFG", CrLf(lines));
    DoorRun r = Run({"VEXO.CFG"}, " EHello\r\rYQ");

    EXPECT_EQ(r.exitCode, 201) << c.shown;
    EXPECT_NE(r.output.find("\xFE VEXO.CFG line 8: \"" + c.shown + "\""), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Press any key"), std::string::npos) << "the caller got in";
    EXPECT_FALSE(node.Exists("VEXO.ON"));
    EXPECT_FALSE(node.Exists("MSG.ANS"));
  }
}

TEST_F(StartupChecks, ABrokenLanguageFileIsNamedAndTheCallerCanStillQuit) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {{"empty", ""},
               {"Ctrl-Z first", "\x1a" "J\r\nN\r\n"},
               {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\x1a\x03", 13)}};
  for (const Case& c : cases) {
    node.Write("VEXOLANG.1", c.bytes);
    DoorRun r = Run({"VEXO.CFG"}, " Q");

    EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find("Normal Program Termination"), std::string::npos) << c.what;
    std::vector<std::string> said = Lines(errors);
    ASSERT_EQ(said.size(), 1u) << c.what << ": " << errors;
    EXPECT_EQ(said[0].substr(0, 17), "vexo: VEXOLANG.1 ") << c.what;
  }
}

}  // namespace
}  // namespace integration
