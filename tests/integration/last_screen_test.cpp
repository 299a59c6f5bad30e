// What stays on the sysop's terminal when the door ends before it ever
// reaches a caller: the door's last screen, as text, once the terminal is
// given back. Each run has the terminal as standard input, output and error,
// as a sysop's shell gives it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/door_state.h"
#include "tests/integration/door_runner.h"

namespace integration {
namespace {

const std::string kLeaveAlternateScreen = "\x1b[?1049l";

std::string Config(const std::string& line10 = "5") {
  return TestConfig({{10, line10}});
}

std::string Dorinfo(const std::string& port) {
  return TestDorinfo({{4, port}, {12, "120"}});
}

// What the terminal shows after the door gave it back.
std::string AfterTheDoor(const DoorRun& run) {
  std::size_t left = run.output.rfind(kLeaveAlternateScreen);
  if (left == std::string::npos) return "";
  return run.output.substr(left + kLeaveAlternateScreen.size());
}

TEST(LastScreen, RefusalsToStartStayReadableOnTheTerminal) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string config, dorinfo;
    std::map<std::string, std::string> env;
    int code;
    std::vector<std::string> shown;  // in this order
  } cases[] = {
      {"usage screen", {}, Config(), Dorinfo("COM0"), {}, 13,
       {std::string("  ") + app::kTitleLine + "\r", "  Usage:   VEXO.EXE <Configuration File> [Parameters]\r",
        "  ══════════\r", "      VEXO.EXE VEXO.CFG /LANG2 /W /NOCA\r"}},
      {"no serial driver, and why", {"VEXO.CFG"}, Config(), Dorinfo("COM1"), {{"FOSSIL_COM1", "/nonexistent/vexo-tty"}}, 12,
       {"/nonexistent/vexo-tty", "■ WARNING!  Fossil Driver NOT detected!!\r"}},
      {"a broken configuration line", {"VEXO.CFG"}, Config("abc"), Dorinfo("COM0"), {}, 106,
       {"line 10", "abc", "Run-time error occurred"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    node.Write("VEXO.CFG", c.config);
    node.Write("DORINFO1.DEF", c.dorinfo);
    DoorOptions o;
    o.directory = node.dir;
    o.terminal = true;
    o.env = c.env;
    // Standard error is the sysop's terminal too.
    o.binary = "/usr/bin/perl";
    o.args = {"-e", "open(STDERR, '>&', \\*STDOUT) or die; exec {$ARGV[0]} @ARGV or die", VEXO_BINARY};
    o.args.insert(o.args.end(), c.args.begin(), c.args.end());
    DoorRun run = integration::RunDoor(o);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, c.code);
    EXPECT_TRUE(run.terminalRestored);
    std::string after = AfterTheDoor(run);
    EXPECT_EQ(after.find('\x1b'), std::string::npos) << after;
    std::size_t at = 0;
    for (const std::string& text : c.shown) {
      std::size_t found = after.find(text, at);
      EXPECT_NE(found, std::string::npos) << "\"" << text << "\" in:\n" << after;
      if (found != std::string::npos) at = found + text.size();
    }
  }
}

}  // namespace
}  // namespace integration
