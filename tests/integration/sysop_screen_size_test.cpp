// The door on a sysop's terminal of any size, run in a tmux pane as a sysop
// runs it: a short terminal keeps both status bar rows at its bottom and
// shows the door's rows that hold the cursor; a resize repaints every cell;
// what is written to standard error while the door owns the terminal is
// painted there and stays on the last screen.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

using Rows = std::vector<std::string>;

// A local call (the sysop at the keyboard) in a tmux pane of the given size.
// The pane stays when the door ends, showing what the door left on it.
struct DoorPane {
  Node node;
  std::string server = "vexo-size-" + std::to_string(getpid());

  DoorPane(int columns, int rows) {
    node.Write("VEXO.CFG", integration::TestConfig());
    node.Write("DORINFO1.DEF", TestDorinfo({{12, "120"}}));
    Tmux("kill-server");
    Tmux("new-session -d -s d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -c " + node.dir +
         " 'exec " + VEXO_BINARY + " VEXO.CFG'");
    Tmux("set-option -t d remain-on-exit on");
    // The session's own status line would take a row of the pane.
    Tmux("set-option -t d status off");
  }
  ~DoorPane() { Tmux("kill-server"); }

  void Tmux(const std::string& args) const {
    int rc = std::system(("tmux -L " + server + " " + args + " >/dev/null 2>&1").c_str());
    (void)rc;
  }
  std::string Ask(const std::string& format) const {
    std::string out = Output("tmux -L " + server + " display -p -t d '" + format + "'");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  void Keys(const std::string& keys) const { Tmux("send-keys -t d " + keys); }
  void Resize(int columns, int rows) const {
    Tmux("resize-window -t d -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  Rows Screen() const {
    Rows rows;
    std::string text = Output("tmux -L " + server + " capture-pane -p -t d");
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      rows.push_back(text.substr(start, end - start));
    return rows;
  }
  int CursorRow() const { return std::atoi(Ask("#{cursor_y}").c_str()); }

  bool Await(const std::function<bool(const Rows&)>& shown, int seconds = 10) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (shown(Screen())) return true;
      usleep(50 * 1000);
    }
    return shown(Screen());
  }
  std::string Dump() const {
    std::string all;
    for (const std::string& row : Screen()) all += row + "|\n";
    return all + "cursor row " + std::to_string(CursorRow()) + "\n";
  }
};

bool Has(const std::string& row, const std::string& text) { return row.find(text) != std::string::npos; }

auto Shows(const std::string& text) {
  return [text](const Rows& rows) {
    for (const std::string& row : rows)
      if (Has(row, text)) return true;
    return false;
  };
}

// The status bar on the last two of `height` rows, nothing painted below.
auto BarAtBottom(int height) {
  return [height](const Rows& rows) {
    return static_cast<int>(rows.size()) >= height && Has(rows[height - 2], "John Smith of Springfield") &&
           Has(rows[height - 1], "Security: 100");
  };
}

TEST(SysopScreenSize, AResizeToFewerRowsAndBackRepaintsTheWholeScreenWithTheBar) {
  if (!Have("tmux")) GTEST_SKIP() << "tmux missing";
  DoorPane pane(80, 25);
  ASSERT_TRUE(pane.Await([](const Rows& rows) { return Shows("Press any key to Continue")(rows) && BarAtBottom(25)(rows); }))
      << pane.Dump();
  Rows whole = pane.Screen();

  pane.Resize(80, 12);
  EXPECT_TRUE(pane.Await([](const Rows& rows) { return BarAtBottom(12)(rows) && Shows("Press any key to Continue")(rows); }))
      << pane.Dump();
  pane.Resize(80, 25);
  EXPECT_TRUE(pane.Await([&](const Rows& rows) { return rows == whole; })) << pane.Dump();

  // Cut on the right, and whole again.
  pane.Resize(50, 25);
  EXPECT_TRUE(pane.Await([](const Rows& rows) { return BarAtBottom(25)(rows) && rows[24].size() <= 50; })) << pane.Dump();
  pane.Resize(80, 25);
  EXPECT_TRUE(pane.Await([&](const Rows& rows) { return rows == whole; })) << pane.Dump();
  pane.Keys("Enter");
  EXPECT_TRUE(pane.Await(Shows("Select a Command:"))) << pane.Dump();
  pane.Keys("Q");
  EXPECT_TRUE(pane.Await([&](const Rows&) { return pane.Ask("#{pane_dead}") == "1"; }, 20)) << pane.Dump();
}

// Through the title, the menu and an editor whose lines go past what a
// short terminal shows, the row the cursor is on is on the terminal, the
// bar below it.
TEST(SysopScreenSize, AShortTerminalShowsTheBarAtItsBottomAndTheCursorsRow) {
  if (!Have("tmux")) GTEST_SKIP() << "tmux missing";
  for (int height : {24, 20}) {
    SCOPED_TRACE(height);
    DoorPane pane(80, height);
    auto cursorOn = [&](const std::string& text) {
      return [&pane, height, text](const Rows& rows) {
        int cursor = pane.CursorRow();
        return BarAtBottom(height)(rows) && cursor < height - 2 && cursor < static_cast<int>(rows.size()) &&
               Has(rows[cursor], text);
      };
    };
    EXPECT_TRUE(pane.Await(cursorOn("Press any key to Continue"))) << pane.Dump();
    pane.Keys("Enter");
    EXPECT_TRUE(pane.Await(cursorOn("Select a Command:"))) << pane.Dump();
    pane.Keys("E");
    EXPECT_TRUE(pane.Await(cursorOn("1)"))) << pane.Dump();
    for (int line = 1; line <= 9; ++line) {
      pane.Keys("'line " + std::to_string(line) + "' Enter");
      std::string next = std::to_string(line + 1) + ")";
      ASSERT_TRUE(pane.Await(cursorOn(next))) << next << "\n" << pane.Dump();
      EXPECT_TRUE(Shows(std::to_string(line) + ") line " + std::to_string(line))(pane.Screen())) << pane.Dump();
    }
    pane.Keys("Enter");
    EXPECT_TRUE(pane.Await(cursorOn("(y/n)?"))) << pane.Dump();
    pane.Keys("n");
    EXPECT_TRUE(pane.Await(cursorOn("Select a Command:"))) << pane.Dump();
    pane.Keys("Q");
    EXPECT_TRUE(pane.Await([&](const Rows&) { return pane.Ask("#{pane_dead}") == "1"; }, 20)) << pane.Dump();
  }
}

TEST(SysopScreenSize, StandardErrorWhileTheDoorOwnsTheTerminalIsOnItAndOnTheLastScreen) {
  if (!Have("tmux")) GTEST_SKIP() << "tmux missing";
  DoorPane pane(80, 25);
  ASSERT_TRUE(pane.Await(BarAtBottom(25))) << pane.Dump();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.Await(Shows("Select a Command:"))) << pane.Dump();

  // Whatever the door's own standard error is now, written to by another
  // process, as a library or a helper would.
  std::string door = pane.Ask("#{pane_pid}");
  int error = open(("/proc/" + door + "/fd/2").c_str(), O_WRONLY);
  ASSERT_GE(error, 0);
  const std::string line = "vexo-test: a line on standard error\n";
  ASSERT_EQ(write(error, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(error);
  EXPECT_TRUE(pane.Await([](const Rows& rows) {
    return Shows("vexo-test: a line on standard error")(rows) && BarAtBottom(25)(rows);
  })) << pane.Dump();

  pane.Keys("Q");
  EXPECT_TRUE(pane.Await([&](const Rows&) { return pane.Ask("#{pane_dead}") == "1"; }, 20)) << pane.Dump();
  EXPECT_EQ(pane.Ask("#{alternate_on}"), "0");
  EXPECT_TRUE(Shows("vexo-test: a line on standard error")(pane.Screen())) << pane.Dump();
}

}  // namespace
}  // namespace integration
