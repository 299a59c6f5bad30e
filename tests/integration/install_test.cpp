// What `make install` leaves behind, checked the way a sysop meets it: the
// program, its manual page and the example node land under the prefix, the
// page renders cleanly, and the installed program runs a node copied from the
// installed example without anything from the source tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/integration/door_runner.h"

namespace {

namespace fs = std::filesystem;

const char* const kExampleFiles[] = {"VEXO.CFG", "DORINFO1.DEF", "VEXOLANG.2", "VEXO_SCR.ANS",
                                     "VEXO_SCR.ASC"};

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command and answers what it printed and how it ended.
struct CommandResult {
  int status = -1;
  std::string output;
};

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  result.status = pclose(pipe);
  return result;
}

struct Installed : ::testing::Test {
  static inline std::string prefix;
  static inline CommandResult install;

  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/vexo-prefix-XXXXXX";
    prefix = mkdtemp(tmpl);
    std::string buildDir = fs::path(VEXO_BINARY).parent_path().string();
    install = RunCommand("cmake --install " + Quoted(buildDir) + " --prefix " + Quoted(prefix) +
                         " 2>&1");
  }

  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(prefix, ec);
  }

  void SetUp() override { ASSERT_EQ(install.status, 0) << install.output; }

  static fs::path Under(const std::string& relative) { return fs::path(prefix) / relative; }
};

TEST_F(Installed, PutsTheProgramTheManualAndTheExampleNodeUnderThePrefix) {
  fs::path binary = Under("bin/vexo");
  ASSERT_TRUE(fs::is_regular_file(binary));
  EXPECT_EQ(access(binary.c_str(), X_OK), 0);

  EXPECT_EQ(Slurp(Under("share/man/man1/vexo.1")), Slurp(fs::path(VEXO_SOURCE_DIR) / "doc/vexo.1"));
  EXPECT_EQ(Slurp(Under("share/doc/vexo/README.md")), Slurp(fs::path(VEXO_SOURCE_DIR) / "README.md"));

  // Byte for byte: the node's files are CR LF and code page 437, and a
  // sysop copies them into a node as they are.
  for (const char* name : kExampleFiles) {
    fs::path installed = Under("share/doc/vexo/examples/node1") / name;
    ASSERT_TRUE(fs::is_regular_file(installed)) << installed;
    EXPECT_EQ(Slurp(installed), Slurp(fs::path(VEXO_SOURCE_DIR) / "examples/node1" / name)) << name;
  }
}

TEST_F(Installed, ManualPageRendersWithoutWarnings) {
  if (RunCommand("command -v man >/dev/null 2>&1").status != 0) GTEST_SKIP() << "man is not installed";

  // Only the warnings come back: the rendered page goes to /dev/null.
  CommandResult man = RunCommand("LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l " +
                                 Quoted(Under("share/man/man1/vexo.1").string()) +
                                 " 2>&1 >/dev/null");
  EXPECT_EQ(man.status, 0);
  EXPECT_EQ(man.output, "");
}

TEST_F(Installed, ProgramRunsACopyOfTheInstalledExampleNode) {
  integration::Node node;
  fs::copy(Under("share/doc/vexo/examples/node1"), node.dir, fs::copy_options::recursive);

  integration::DoorOptions o;
  o.binary = Under("bin/vexo").string();
  o.directory = node.dir;
  o.args = {"VEXO.CFG", "/W"};
  o.keys = " Q";
  integration::DoorRun r = integration::RunDoor(o);

  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The title comes from the installed VEXO_SCR.ANS, not the built-in banner.
  EXPECT_NE(r.output.find("a message relay from one caller to the next"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\xFE Normal Program Termination"), std::string::npos) << r.output;
  EXPECT_FALSE(node.Exists("VEXO.ON"));
}

}  // namespace
