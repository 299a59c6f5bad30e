// What `make install` leaves behind, checked the way a sysop meets it: the
// program (stripped), its manual page, the README with its screenshot and the
// example node land under the prefix, the page renders cleanly, and the
// installed program runs a node copied from the installed example without
// anything from the source tree. Then what a fresh machine meets first: the
// package script, run against stand-ins for dpkg-query, apt-get, sudo and id,
// so that nothing on this machine is installed or removed. Last, what the
// Debian package's control files must keep in step with: the program's
// version and the packages the build and the tests need.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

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
    install = RunCommand("make -s -C " + Quoted(VEXO_SOURCE_DIR) + " install BUILD=" + Quoted(buildDir) +
                         " PREFIX=" + Quoted(prefix) + " 2>&1");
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

  // A stripped program carries no symbol table.
  EXPECT_EQ(Slurp(binary).find(".symtab"), std::string::npos);

  EXPECT_EQ(Slurp(Under("share/man/man1/vexo.1")), Slurp(fs::path(VEXO_SOURCE_DIR) / "doc/vexo.1"));
  EXPECT_EQ(Slurp(Under("share/doc/vexo/README.md")), Slurp(fs::path(VEXO_SOURCE_DIR) / "README.md"));
  // The README shows its screenshot by the path beside it.
  EXPECT_EQ(Slurp(Under("share/doc/vexo/doc/screenshot.png")),
            Slurp(fs::path(VEXO_SOURCE_DIR) / "doc/screenshot.png"));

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

namespace {

// A machine the package script can be run against without touching this
// one: a directory that is the whole PATH, with bash and env, a dpkg-query
// that knows the packages listed in `installed`, an apt-get that "installs"
// into that list, and an id, (when asked) a sudo that lets the user in or
// turns them away, and a systemctl that play their part. Every apt-get, sudo
// and systemctl call is written to `calls`.
struct StandInMachine {
  fs::path root;
  std::string uid = "0";
  bool sudo = false;
  bool sudoRefuses = false;
  bool aptFails = false;

  explicit StandInMachine(const std::vector<std::string>& installedPackages) {
    char tmpl[] = "/tmp/vexo-machine-XXXXXX";
    root = mkdtemp(tmpl);
    fs::create_directory(root / "bin");
    fs::create_symlink("/bin/bash", root / "bin/bash");
    fs::create_symlink("/usr/bin/env", root / "bin/env");
    std::string list;
    for (const std::string& p : installedPackages) list += p + "\n";
    Write("installed", list);
    Write("calls", "");
  }
  ~StandInMachine() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void Write(const std::string& name, const std::string& text) const { std::ofstream(root / name) << text; }

  void Tool(const std::string& name, const std::string& body) const {
    fs::path path = root / "bin" / name;
    std::ofstream(path) << "#!/bin/bash\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  }

  CommandResult Run(const std::string& jobs) const {
    std::string dir = Quoted(root.string());
    Tool("id", "echo " + uid + "\n");
    Tool("dpkg-query",
         "for p in \"$@\"; do case $p in -*) continue;; esac\n"
         "  found=; while read -r q; do [ \"$q\" = \"$p\" ] && found=1; done <" + dir + "/installed\n"
         "  if [ -n \"$found\" ]; then printf 'ii %s ' \"$p\"; else echo \"no packages found matching $p\" >&2; fi\n"
         "done\n");
    Tool("apt-get",
         "echo \"apt-get $*\" >>" + dir + "/calls\n" +
         (aptFails ? std::string("exit 100\n") : std::string()) +
         "[ \"$1\" = install ] || exit 0\n"
         "for p in \"$@\"; do case $p in -*|install) ;; *) echo \"$p\" >>" + dir + "/installed;; esac; done\n");
    if (sudo)
      Tool("sudo", "echo sudo $1 >>" + dir + "/calls\n" +
                       (sudoRefuses ? std::string("echo 'Sorry, user u may not run sudo on h.' >&2; exit 1\n")
                                    : std::string("exec \"$@\"\n")));
    Tool("systemctl", "echo \"systemctl $*\" >>" + dir + "/calls\n");
    return RunCommand("env -i PATH=" + Quoted((root / "bin").string()) + " /bin/bash " +
                      Quoted(std::string(VEXO_SOURCE_DIR) + "/.ci/packages") + " " + jobs + " 2>&1");
  }

  std::string Calls() const { return Slurp(root / "calls"); }
};

const std::vector<std::string> kBuildPackages = {"cmake", "make", "g++", "pkgconf", "libtelnet-dev",
                                                 "libarchive-dev"};
const std::vector<std::string> kTestTools = {"libgtest-dev", "libfaketime", "tmux", "telnet", "socat", "man-db",
                                             "binkd", "strace", "crashmail", "zip"};

std::vector<std::string> Without(std::vector<std::string> packages, const std::string& gone) {
  std::erase(packages, gone);
  return packages;
}

std::vector<std::string> AllFor(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

TEST(FreshMachine, PackageScriptInstallsWhatIsMissingAsRootOrThroughSudoAndOtherwiseSaysHow) {
  const std::string kUpdate = "apt-get update -qq\n";
  struct Case {
    const char* what;
    std::vector<std::string> installed;
    std::string jobs, uid;
    bool sudo, sudoRefuses, aptFails;
    int status;
    std::string calls;
    std::string says;  // part of what it prints; empty: prints nothing
  } cases[] = {
      {"all there: no package tool but dpkg-query", AllFor(kBuildPackages, kTestTools), "test", "1000", true,
       false, false, 0, "", ""},
      {"building needs no test framework", kBuildPackages, "build", "1000", false, false, false, 0, "", ""},
      {"root installs the missing ones", Without(kBuildPackages, "libtelnet-dev"), "build test", "0", false,
       false, false, 0,
       kUpdate + "apt-get install -y -qq --no-install-recommends libtelnet-dev libgtest-dev libfaketime tmux "
                 "telnet socat man-db binkd strace crashmail zip\n" +
           "systemctl mask binkd.service\n",
       "installing libtelnet-dev libgtest-dev"},
      {"a user with sudo goes through it", Without(kBuildPackages, "libtelnet-dev"), "build", "1000", true,
       false, false, 0,
       "sudo apt-get\napt-get --version\nsudo apt-get\n" + kUpdate + "sudo env\napt-get install -y -qq --no-install-recommends libtelnet-dev\n",
       "(through sudo)"},
      {"a user sudo turns away is told so, not that apt-get failed", Without(kBuildPackages, "libtelnet-dev"),
       "build", "1000", true, true, false, 1, "sudo apt-get\n",
       "sudo did not run apt-get as root for 1000 (its reason is above); as root, run:\n"
       "  apt-get update && apt-get install -y libtelnet-dev\n"},
      {"a user without sudo is told the line", Without(kBuildPackages, "libtelnet-dev"), "build", "1000", false,
       false, false, 1, "", "not root, and sudo is not installed; as root, run:\n  apt-get update && apt-get install -y libtelnet-dev\n"},
      {"a daemon that comes with a test tool is masked", Without(AllFor(kBuildPackages, kTestTools), "binkd"),
       "test", "0", false, false, false, 0,
       kUpdate + "apt-get install -y -qq --no-install-recommends binkd\nsystemctl mask binkd.service\n",
       "binkd (from binkd) is needed as a program only: stopped, and masked so that it never starts"},
      {"a failing apt-get stops with the line", Without(kBuildPackages, "cmake"), "build", "0", false, false, true,
       1, kUpdate, "apt-get update failed; as root, run:\n  apt-get update && apt-get install -y cmake\n"},
      {"an unknown job", kBuildPackages, "tset", "0", false, false, false, 2, "", "unknown job 'tset'"},
  };
  for (const Case& c : cases) {
    StandInMachine machine(c.installed);
    machine.uid = c.uid;
    machine.sudo = c.sudo;
    machine.sudoRefuses = c.sudoRefuses;
    machine.aptFails = c.aptFails;
    CommandResult r = machine.Run(c.jobs);
    EXPECT_EQ(WEXITSTATUS(r.status), c.status) << c.what << "\n" << r.output;
    // Where systemd runs, the daemon is also stopped first; that line is the
    // host's, not the case's.
    std::string calls = machine.Calls();
    for (std::size_t at; (at = calls.find("systemctl stop ")) != std::string::npos;)
      calls.erase(at, calls.find('\n', at) + 1 - at);
    EXPECT_EQ(calls, c.calls) << c.what;
    if (c.says.empty()) {
      EXPECT_EQ(r.output, "") << c.what;
    } else {
      EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << "\n" << r.output;
    }
  }
}

// The door builds on a machine without GoogleTest; asking for the tests
// there fails at once, naming it.
TEST(FreshMachine, OnlyTheTestsNeedGoogleTest) {
  char tmpl[] = "/tmp/vexo-configure-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string configure = "cmake -S " + Quoted(VEXO_SOURCE_DIR) + " -B " + Quoted(dir) +
                          " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON";
  CommandResult without = RunCommand(configure + " -DVEXO_TESTS=OFF 2>&1");
  EXPECT_EQ(without.status, 0) << without.output;
  CommandResult with = RunCommand(configure + " -DVEXO_TESTS=ON 2>&1");
  EXPECT_NE(with.status, 0);
  EXPECT_NE(with.output.find("GTest"), std::string::npos) << with.output;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

namespace {

// Each entry of debian/control's Build-Depends: the package's name and
// whether the nocheck profile leaves it out.
std::vector<std::pair<std::string, bool>> BuildDepends() {
  std::istringstream control(Slurp(fs::path(VEXO_SOURCE_DIR) / "debian/control"));
  std::string field, line;
  bool inField = false;
  while (std::getline(control, line)) {
    if (line.rfind("Build-Depends:", 0) == 0) {
      inField = true;
      field = line.substr(line.find(':') + 1);
    } else if (inField && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      field += line;
    } else {
      inField = false;
    }
  }
  std::vector<std::pair<std::string, bool>> entries;
  std::istringstream list(field);
  std::string entry;
  while (std::getline(list, entry, ',')) {
    std::istringstream words(entry);
    std::string name;
    if (words >> name) entries.emplace_back(name, entry.find("<!nocheck>") != std::string::npos);
  }
  return entries;
}

// The packages .ci/packages names for a job.
std::vector<std::string> JobPackages(const std::string& job) {
  std::string script = Slurp(fs::path(VEXO_SOURCE_DIR) / ".ci/packages");
  std::string key = "[" + job + "]=\"";
  std::size_t at = script.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  std::istringstream words(script.substr(at, script.find('"', at) - at));
  std::vector<std::string> packages;
  for (std::string p; words >> p;) packages.push_back(p);
  return packages;
}

// A package the tests start to need, or the build stops needing, changes
// .ci/packages; a package build outside this tree only knows debian/control.
// make and g++ are left out: every Debian build has them (build-essential).
TEST(DebianPackage, BuildDependsAreThePackagesTheBuildAndTheTestsNeed) {
  std::vector<std::string> build = JobPackages("build"), test = JobPackages("test");
  ASSERT_FALSE(build.empty());
  ASSERT_FALSE(test.empty());
  auto has = [](const std::vector<std::string>& v, const std::string& p) {
    return std::find(v.begin(), v.end(), p) != v.end();
  };
  std::vector<std::pair<std::string, bool>> expected;
  for (const std::string& p : test) {
    if (p == "make" || p == "g++") continue;
    expected.emplace_back(p, !has(build, p));
  }
  std::vector<std::pair<std::string, bool>> named;
  for (const auto& entry : BuildDepends()) {
    if (entry.first != "debhelper-compat") named.push_back(entry);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, expected) << "debian/control's Build-Depends: (name, only for the tests)";
  for (const std::string& p : build) EXPECT_TRUE(has(test, p)) << p << " is built with but not tested with";
}

// The package's version is the one the door prints; the changelog's first
// entry sets it.
TEST(DebianPackage, ChangelogVersionIsTheVersionTheDoorPrints) {
  std::string changelog = Slurp(fs::path(VEXO_SOURCE_DIR) / "debian/changelog");
  std::size_t open = changelog.find('('), close = changelog.find(')');
  ASSERT_LT(open, close);
  std::string version = changelog.substr(open + 1, close - open - 1);
  // The program's version ends at a Debian revision or at the release a
  // build was made for (2.15~deb12u1).
  version = version.substr(0, version.find_first_of("-~"));
  CommandResult usage = RunCommand(Quoted(VEXO_BINARY) + " </dev/null 2>&1");
  EXPECT_EQ(WEXITSTATUS(usage.status), 13);
  EXPECT_NE(usage.output.find("(V.E.X.O.) v" + version + "\r\n"), std::string::npos)
      << "debian/changelog says " << version << "; the usage screen:\n" << usage.output;
}

}  // namespace
