// Watching a call: the door offers its local screen on VEXO_<node>.SPY and
// `vexo --watch`, run in tmux as a sysop runs it in a terminal, paints it and
// sends the sysop's keys back. The caller is the test's end of a socketpair
// (or the door's standard input and output in stdio mode).
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/door_state.h"
#include "tests/integration/door_runner.h"

namespace integration {
namespace {

// A command's exit code and what it wrote to standard output and error.
struct Ran {
  int code = -1;
  std::string output;
};

// Bounded, as a watcher let in by mistake would watch on until the call ends.
Ran RunCommand(const std::string& command) {
  Ran ran;
  FILE* pipe = popen(("timeout 20 " + command + " </dev/null 2>&1").c_str(), "r");
  if (!pipe) return ran;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) ran.output.append(buffer, n);
  int status = pclose(pipe);
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

std::string Watch(const std::string& args) { return std::string(VEXO_BINARY) + " --watch " + args; }

std::string Config(char node) {
  return TestConfig({{8, std::string(1, node)}});
}

std::string Dorinfo() {
  return TestDorinfo({{4, "COM1"}, {12, "60"}});
}

// A door on a raw line, its own console a pipe.
DoorProcess StartCall(const Node& node, CallerLine& caller, char nodeChar = '1') {
  std::string config = std::string("VEXO") + nodeChar + ".CFG";
  node.Write(config, Config(nodeChar));
  node.Write(std::string("DORINFO") + nodeChar + ".DEF", Dorinfo());
  DoorOptions o = RemoteCall(node, caller, "raw", {config, "/M"});
  return integration::StartDoor(o);
}

// A watcher in a tmux pane of 80 x 25 or the size given; when it ends, the
// pane says so with its exit code, and whether the terminal's mode is the one
// it had before.
struct WatcherPane {
  std::string server = "vexo-watch-" + std::to_string(getpid());

  explicit WatcherPane(const std::string& command, int columns = 80, int rows = 25) {
    Tmux("kill-server");
    Tmux("new-session -d -s w -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
         " 'mode=$(stty -g); " + command +
         "; echo watcher-ended-$?; [ \"$(stty -g)\" = \"$mode\" ] && echo mode-kept; sleep 600'");
    Tmux("set-option -t w status off");
  }
  void Resize(int columns, int rows) const {
    Tmux("resize-window -t w -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }
  std::string Ask(const std::string& format) const {
    std::string out = RunCommand("tmux -L " + server + " display -p -t w '" + format + "'").output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  ~WatcherPane() { Tmux("kill-server"); }

  void Tmux(const std::string& args) const {
    int rc = std::system(("tmux -L " + server + " " + args + " >/dev/null 2>&1").c_str());
    (void)rc;
  }
  void Keys(const std::string& keys) const { Tmux("send-keys -t w " + keys); }

  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    std::string text = RunCommand("tmux -L " + server + " capture-pane -p -t w").output;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      rows.push_back(text.substr(start, end - start));
    rows.resize(std::max<std::size_t>(rows.size(), 25));
    return rows;
  }

  // Waits until the pane shows what `shown` looks for, keeping the door's
  // output and the caller's line drained meanwhile.
  bool Await(const std::function<bool(const std::vector<std::string>&)>& shown,
             const std::function<void()>& pump, int seconds = 10) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (shown(Rows())) return true;
      pump();
      usleep(50 * 1000);
    }
    return shown(Rows());
  }

  std::string Dump() const {
    std::string all;
    for (const std::string& row : Rows()) all += row + "\n";
    return all;
  }
};

auto Shows(const std::string& text) {
  return [text](const std::vector<std::string>& rows) {
    for (const std::string& row : rows)
      if (row.find(text) != std::string::npos) return true;
    return false;
  };
}

// The status bar's two rows hold these texts.
auto BarShows(const std::string& top, const std::string& bottom) {
  return [top, bottom](const std::vector<std::string>& rows) {
    return rows[23].find(top) != std::string::npos && rows[24].find(bottom) != std::string::npos;
  };
}

void Drain(DoorProcess& door, CallerLine& caller) {
  integration::ReadAvailable(door);
  char buffer[65536];
  pollfd p{caller.fd, POLLIN, 0};
  while (caller.fd >= 0 && poll(&p, 1, 0) > 0) {
    ssize_t n = read(caller.fd, buffer, sizeof buffer);
    if (n <= 0) break;
    caller.seen.append(buffer, static_cast<std::size_t>(n));
  }
}

int ConnectTo(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(Watch, AWatcherSeesTheWholeCallAndItsSysopKeysActOnTheDoor) {
  if (!Have("tmux")) GTEST_SKIP() << "tmux missing";
  Node node;
  CallerLine caller;
  DoorProcess door = StartCall(node, caller);
  ASSERT_TRUE(AwaitCaller(door, caller, "Press any key to Continue")) << door.output;

  struct stat socket;
  ASSERT_EQ(stat(node.Path("VEXO_1.SPY").c_str(), &socket), 0);
  EXPECT_TRUE(S_ISSOCK(socket.st_mode));
  EXPECT_EQ(socket.st_mode & 0777, 0600u);

  WatcherPane watcher(Watch(node.dir + " 1"));
  auto pump = [&] { Drain(door, caller); };
  EXPECT_TRUE(watcher.Await(
      [](const auto& rows) {
        return Shows("Press any key to Continue")(rows) && Shows(app::kTitleLine)(rows) &&
               BarShows("John Smith of Springfield", "Security: 100")(rows);
      },
      pump))
      << watcher.Dump();

  caller.Type("\r");
  ASSERT_TRUE(AwaitCaller(door, caller, "Select a Command: "));
  EXPECT_TRUE(watcher.Await(Shows("Select a Command:"), pump)) << watcher.Dump();

  struct PageCase {
    const char* keys;
    const char* top;
    const char* bottom;
  };
  const PageCase pages[] = {
      {"F2", "BBS Name:   The Test Bbs", "Sysop Name: Test Sysop"},
      {"F9", app::kTitleLine, ""},
      {"F3", "Program started on:", "[Snoop ON]"},
      {"M-d", "Program started on:", "[Snoop OFF]"},
      {"M-d", "Program started on:", "[Snoop ON]"},
      {"F1", "John Smith of Springfield", "Security: 100"},
  };
  for (const PageCase& page : pages) {
    watcher.Keys(page.keys);
    EXPECT_TRUE(watcher.Await(BarShows(page.top, page.bottom), pump)) << page.keys << "\n" << watcher.Dump();
  }
  watcher.Keys("F10");
  EXPECT_TRUE(watcher.Await(
      [](const auto& rows) { return rows[23].find_first_not_of(' ') == std::string::npos &&
                                    rows[24].find_first_not_of(' ') == std::string::npos; },
      pump))
      << watcher.Dump();

  // Ctrl-] leaves the watcher and nothing else: the call goes on.
  watcher.Keys("C-]");
  EXPECT_TRUE(watcher.Await(Shows("watcher-ended-0"), pump)) << watcher.Dump();
  caller.Type("Q");
  DoorRun run = integration::FinishDoor(door, 15);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(node.Exists("VEXO_1.SPY"));
}

TEST(Watch, AWatcherOfAnotherUserIsRefusedEvenThroughAnOpenedSocket) {
  if (!Have("setpriv") || geteuid() != 0) GTEST_SKIP() << "needs root and setpriv";
  Node node;
  CallerLine caller;
  DoorProcess door = StartCall(node, caller);
  ASSERT_TRUE(AwaitCaller(door, caller, "Press any key to Continue")) << door.output;

  // Opened up by hand, so that only the door's own look at who connects
  // stands between another user and the caller's typing.
  ASSERT_EQ(chmod(node.dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(node.Path("VEXO_1.SPY").c_str(), 0666), 0);
  Ran refused = RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups " + Watch(node.dir + " 1"));
  EXPECT_NE(refused.code, 0);
  EXPECT_NE(refused.output.find("refused"), std::string::npos) << refused.output;
  EXPECT_EQ(refused.output.find('\x1b'), std::string::npos) << "painted a screen: " << refused.output;

  caller.Type("\r");
  EXPECT_TRUE(AwaitCaller(door, caller, "Select a Command: "));
  caller.Type("Q");
  DoorRun run = integration::FinishDoor(door, 15);
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(Watch, AWatcherKilledOrNeverReadingDoesNotHoldUpTheCall) {
  Node node;
  // Far more than any socket buffer holds, many times over.
  std::string message = "\x1b[2J";
  for (int i = 0; i < 6000; ++i) message += "Line " + std::to_string(i) + " of a long old message\r\n";
  message += "END-OF-MESSAGE\r\n";
  node.Write("MSG.ANS", message);
  CallerLine caller;
  DoorProcess door = StartCall(node, caller);
  ASSERT_TRUE(AwaitCaller(door, caller, "Press any key to Continue")) << door.output;

  int stuck = ConnectTo(node.Path("VEXO_1.SPY"));
  ASSERT_GE(stuck, 0);
  int painted[2];
  ASSERT_EQ(pipe(painted), 0);
  pid_t killed = fork();
  if (killed == 0) {
    dup2(painted[1], 1);
    execl(VEXO_BINARY, VEXO_BINARY, "--watch", node.dir.c_str(), "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(painted[1]);
  // Its first paint: it is watching.
  char first;
  ASSERT_EQ(read(painted[0], &first, 1), 1);

  caller.Type("\r");
  ASSERT_TRUE(AwaitCaller(door, caller, "Select a Command: "));
  // Every key typed is a screen of its own, so the watcher that never reads
  // is soon sent more than its socket holds.
  caller.Type("E");
  ASSERT_TRUE(AwaitCaller(door, caller, "1) "));
  std::string typed;
  for (int i = 0; i < 200; ++i) {
    char key = static_cast<char>(i % 6 == 5 ? ' ' : 'a' + i % 26);
    typed += key;
    caller.Type(std::string(1, key));
    ASSERT_TRUE(AwaitCaller(door, caller, typed.substr(typed.size() - 1), 5)) << i;
    caller.seen.clear();
  }
  caller.Type("\r\r");
  ASSERT_TRUE(AwaitCaller(door, caller, "(y/n)? "));
  caller.Type("n");
  ASSERT_TRUE(AwaitCaller(door, caller, "Select a Command: "));
  caller.Type("R");
  ASSERT_TRUE(AwaitCaller(door, caller, "Line 100 "));
  kill(killed, SIGKILL);
  waitpid(killed, nullptr, 0);
  close(painted[0]);
  EXPECT_TRUE(AwaitCaller(door, caller, "END-OF-MESSAGE", 20));
  caller.seen.erase(0, caller.seen.find("END-OF-MESSAGE"));
  EXPECT_TRUE(AwaitCaller(door, caller, "Select a Command: "));
  caller.Type("Q");
  DoorRun run = integration::FinishDoor(door, 15);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Let go at the end, though it never read a byte.
  char byte;
  while (read(stuck, &byte, 1) > 0) {
  }
  close(stuck);
  EXPECT_FALSE(node.Exists("VEXO_1.SPY"));
}

TEST(Watch, AWatcherWithNoDoorToWatchSaysSoAndFails) {
  Node node;
  Ran empty = RunCommand(Watch(node.dir));
  EXPECT_EQ(empty.code, 1);
  EXPECT_NE(empty.output.find("no door is running in " + node.dir), std::string::npos) << empty.output;

  // A door killed outright leaves its socket behind.
  CallerLine first;
  DoorProcess killed = StartCall(node, first);
  ASSERT_TRUE(AwaitCaller(killed, first, "Press any key to Continue"));
  kill(killed.pid, SIGKILL);
  integration::FinishDoor(killed, 5);
  ASSERT_TRUE(node.Exists("VEXO_1.SPY"));
  // Its in-use marker too, which would turn the next caller away once.
  std::remove(node.Path("VEXO.ON").c_str());
  for (const std::string& args : {node.dir, node.dir + " 1"}) {
    Ran stale = RunCommand(Watch(args));
    EXPECT_EQ(stale.code, 1) << args;
    EXPECT_NE(stale.output.find("no door is running"), std::string::npos) << args << ": " << stale.output;
  }

  // The next door on that node takes the name over. Only one door runs in a
  // node directory at a time (the in-use marker), so the second node that
  // answers beside it is the test's own socket.
  CallerLine caller;
  DoorProcess door = StartCall(node, caller);
  ASSERT_TRUE(AwaitCaller(door, caller, "Press any key to Continue")) << door.output;
  int fd = ConnectTo(node.Path("VEXO_1.SPY"));
  ASSERT_GE(fd, 0);
  char tag = 0;
  EXPECT_EQ(read(fd, &tag, 1), 1);
  EXPECT_EQ(tag, 'S');
  close(fd);

  int other = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, node.Path("VEXO_2.SPY").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(other, 4), 0);
  Ran both = RunCommand(Watch(node.dir));
  EXPECT_EQ(both.code, 1);
  EXPECT_NE(both.output.find("on nodes 1 2"), std::string::npos) << both.output;
  close(other);

  caller.Drop();
  EXPECT_EQ(integration::FinishDoor(door, 15).exitCode, 1);
  EXPECT_FALSE(node.Exists("VEXO_1.SPY"));
  Ran ended = RunCommand(Watch(node.dir + " 1"));
  EXPECT_EQ(ended.code, 1);
  EXPECT_NE(ended.output.find("no door is running on node 1"), std::string::npos) << ended.output;
}

TEST(Watch, InStdioModeTheWatcherSeesTheBarAndTheCallerOnlyTheCall) {
  if (!Have("tmux")) GTEST_SKIP() << "tmux missing";
  Node node;
  node.Write("VEXO1.CFG", Config('1'));
  node.Write("DORINFO1.DEF", Dorinfo());
  DoorOptions o;
  o.directory = node.dir;
  o.args = {"VEXO1.CFG"};
  o.env["FOSSIL_COM1"] = "stdio";
  DoorProcess door = integration::StartDoor(o);
  ASSERT_TRUE(integration::ReadUntil(door, "Press any key to Continue")) << door.output;

  WatcherPane watcher(Watch(node.dir));
  auto pump = [&] { integration::ReadAvailable(door); };
  // The bar's rows as the watcher shows them, which the caller must never
  // be sent: taken from the screen, so that they are whatever the pages say.
  std::vector<std::string> barTexts;
  auto takeBar = [&] {
    std::vector<std::string> rows = watcher.Rows();
    for (std::size_t row : {23u, 24u}) {
      std::string text = rows[row];
      text.erase(0, text.find_first_not_of(' '));
      text.erase(text.find_last_not_of(' ') + 1);
      barTexts.push_back(text);
    }
  };
  EXPECT_TRUE(watcher.Await(BarShows("John Smith of Springfield", "Security: 100"), pump)) << watcher.Dump();
  takeBar();
  // With no local keyboard, the watcher's keys are the sysop's only ones.
  watcher.Keys("F2");
  EXPECT_TRUE(watcher.Await(BarShows("BBS Name:   The Test Bbs", "Sysop Name: Test Sysop"), pump))
      << watcher.Dump();
  takeBar();

  integration::SendKeys(door, "\r");
  ASSERT_TRUE(integration::ReadUntil(door, "Select a Command: "));
  integration::SendKeys(door, "Q");
  DoorRun run = integration::FinishDoor(door, 15);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const std::string& text : barTexts) {
    ASSERT_GE(text.size(), 10u) << watcher.Dump();
    EXPECT_EQ(run.output.find(text), std::string::npos) << text << "\n" << run.output;
  }
  EXPECT_TRUE(watcher.Await(Shows("watcher-ended-0"), [] {})) << watcher.Dump();
}


// The status bar's two rows at `row` and the row below.
auto BarAt(std::size_t row) {
  return [row](const std::vector<std::string>& rows) {
    return rows.size() > row + 1 && rows[row].find("John Smith of Springfield") != std::string::npos &&
           rows[row + 1].find("Security: 100") != std::string::npos;
  };
}

TEST(Watch, AWatcherOnATerminalOfAnotherSizeKeepsTheBarAtItsBottomThroughResizes) {
  if (!Have("tmux")) GTEST_SKIP() << "tmux missing";
  Node node;
  CallerLine caller;
  DoorProcess door = StartCall(node, caller);
  ASSERT_TRUE(AwaitCaller(door, caller, "Press any key to Continue")) << door.output;
  auto pump = [&] { Drain(door, caller); };

  {
    WatcherPane watcher(Watch(node.dir + " 1"), 70, 12);
    EXPECT_TRUE(watcher.Await(
        [](const auto& rows) { return BarAt(10)(rows) && Shows("Press any key to Continue")(rows); }, pump))
        << watcher.Dump();
    struct Size {
      int columns, rows;
      std::size_t bar;
    };
    for (Size size : {Size{80, 25, 23}, Size{100, 30, 23}, Size{80, 24, 22}}) {
      watcher.Resize(size.columns, size.rows);
      EXPECT_TRUE(watcher.Await(
          [&](const auto& rows) {
            return BarAt(size.bar)(rows) && Shows("Press any key to Continue")(rows) &&
                   (size.rows < 25 || Shows(app::kTitleLine)(rows));
          },
          pump))
          << size.columns << " x " << size.rows << "\n" << watcher.Dump();
    }
    watcher.Keys("C-]");
    EXPECT_TRUE(watcher.Await(Shows("watcher-ended-0"), pump)) << watcher.Dump();
  }
  // Only with tmux gone, which holds the test's end of the line too.
  caller.Drop();
  EXPECT_EQ(integration::FinishDoor(door, 15).exitCode, 1);
}

// Every signal the door ends on ends the watcher too, with the sysop's
// terminal as it was; a stop gives the terminal back to the shell, and `fg`
// gives it to the watcher again, keys and all.
TEST(Watch, AWatcherEndedByASignalGivesTheTerminalBackAndAStoppedOneComesBack) {
  if (!Have("tmux") || !Have("bash")) GTEST_SKIP() << "tmux or bash missing";
  Node node;
  CallerLine caller;
  DoorProcess door = StartCall(node, caller);
  ASSERT_TRUE(AwaitCaller(door, caller, "Press any key to Continue")) << door.output;
  auto pump = [&] { Drain(door, caller); };
  std::string pidFile = node.Path("watcher.pid");
  std::string watch = "sh -c \"echo \\$\\$ >" + pidFile + "; exec " + Watch(node.dir + " 1") + "\"";
  auto watcherPid = [&] { return std::atoi(node.Read("watcher.pid").c_str()); };

  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
                     SIGPWR, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(signal));
    std::remove(pidFile.c_str());
    WatcherPane watcher(watch);
    ASSERT_TRUE(watcher.Await(BarShows("John Smith of Springfield", "Security: 100"), pump)) << watcher.Dump();
    ASSERT_GT(watcherPid(), 0);
    kill(watcherPid(), signal);
    EXPECT_TRUE(watcher.Await(Shows("mode-kept"), pump)) << watcher.Dump();
    EXPECT_TRUE(Shows("watcher-ended-")(watcher.Rows())) << watcher.Dump();
    EXPECT_EQ(watcher.Ask("#{alternate_on}"), "0");
  }

  {
    // A shell with job control, as the sysop's: it takes the terminal when
    // the watcher stops, and a line typed to it puts the watcher back.
    WatcherPane watcher("bash -c '\\''set -m; " + watch + "; echo watcher-stopped-$?; read line; fg'\\''");
    ASSERT_TRUE(watcher.Await(BarShows("John Smith of Springfield", "Security: 100"), pump)) << watcher.Dump();
    kill(watcherPid(), SIGTSTP);
    EXPECT_TRUE(watcher.Await(Shows("watcher-stopped-"), pump)) << watcher.Dump();
    EXPECT_EQ(watcher.Ask("#{alternate_on}"), "0");
    watcher.Keys("Enter");
    EXPECT_TRUE(watcher.Await(
        [&](const auto& rows) {
          return watcher.Ask("#{alternate_on}") == "1" && BarShows("John Smith of Springfield", "Security: 100")(rows);
        },
        pump))
        << watcher.Dump();
    watcher.Keys("F2");
    EXPECT_TRUE(watcher.Await(BarShows("BBS Name:   The Test Bbs", "Sysop Name: Test Sysop"), pump))
        << watcher.Dump();
    watcher.Keys("C-]");
    EXPECT_TRUE(watcher.Await(Shows("mode-kept"), pump)) << watcher.Dump();
    EXPECT_TRUE(Shows("watcher-ended-0")(watcher.Rows())) << watcher.Dump();
  }
  // Only with tmux gone, which holds the test's end of the line too.
  caller.Drop();
  EXPECT_EQ(integration::FinishDoor(door, 15).exitCode, 1);
}

// A socket at a node's name that another user planted in a door directory
// that user may write: the watcher, root here, neither paints what it sends
// nor sends it the sysop's keys, and says why.
TEST(Watch, AWatcherRefusesASocketOrAListenerOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant a socket as another user";
  constexpr uid_t kOther = 65534;
  struct Case {
    const char* name;
    bool listenAsOther;  // the process that listens is the other user's
    bool fileOfOther;    // the socket's file is the other user's
    const char* why;
  } cases[] = {
      {"listened on by another user", true, false, "is answered by a process of user"},
      {"a file of another user", false, true, "belongs to user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    std::string path = node.Path("VEXO_1.SPY");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t planter = fork();
    if (planter == 0) {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(1);
      if (c.fileOfOther && chown(path.c_str(), kOther, kOther) != 0) _exit(1);
      if (c.listenAsOther && (setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0))
        _exit(1);
      if (listen(fd, 4) != 0) _exit(1);
      // A screen for whoever connects, which the watcher must not paint.
      (void)!write(ready[1], "r", 1);
      for (;;) {
        int watcher = accept(fd, nullptr, nullptr);
        std::string screen(1, 'S');
        screen += std::string(2 + 4000, '\x1b');
        (void)!send(watcher, screen.data(), screen.size(), MSG_NOSIGNAL);
        close(watcher);
      }
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    for (const std::string& args : {node.dir + " 1", node.dir}) {
      Ran refused = RunCommand(Watch(args));
      EXPECT_EQ(refused.code, 1) << args;
      EXPECT_NE(refused.output.find("refused to watch node 1"), std::string::npos) << refused.output;
      EXPECT_NE(refused.output.find(c.why), std::string::npos) << refused.output;
      EXPECT_NE(refused.output.find("nobody"), std::string::npos) << refused.output;
      EXPECT_EQ(refused.output.find('\x1b'), std::string::npos) << "painted a screen: " << refused.output;
    }
    kill(planter, SIGKILL);
    waitpid(planter, nullptr, 0);
  }
}

// A door that this user may not connect to is not "no door".
TEST(Watch, AWatcherThatMayNotConnectSaysSo) {
  bool root = geteuid() == 0;
  if (root && !Have("setpriv")) GTEST_SKIP() << "needs setpriv, to watch as another user";
  Node node;
  CallerLine caller;
  DoorProcess door = StartCall(node, caller);
  ASSERT_TRUE(AwaitCaller(door, caller, "Press any key to Continue")) << door.output;
  // The directory may be read, the socket not written: root is let in
  // everywhere, so it watches as another user.
  ASSERT_EQ(chmod(node.dir.c_str(), 0755), 0);
  if (!root) {
    ASSERT_EQ(chmod(node.Path("VEXO_1.SPY").c_str(), 0), 0);
  }
  std::string as = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  for (const std::string& args : {node.dir + " 1", node.dir}) {
    Ran denied = RunCommand(as + Watch(args));
    EXPECT_EQ(denied.code, 1) << args;
    EXPECT_NE(denied.output.find("may not connect to the door on node 1 in " + node.dir), std::string::npos)
        << denied.output;
    EXPECT_NE(denied.output.find("Permission denied"), std::string::npos) << denied.output;
    EXPECT_EQ(denied.output.find("no door is running"), std::string::npos) << denied.output;
  }
  caller.Drop();
  integration::FinishDoor(door, 15);
}

}  // namespace
}  // namespace integration
