// The Linux console in memory and with standard output redirected, and the
// keyboard from a pipe: what the kit reads back and what reaches the file.
#include "platform/console/console_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/console/ansi_driver.h"
#include "platform/keyboard/keyboard_linux.h"
#include "tests/fakes/fakes.h"

namespace platform {
namespace {

struct ChildRun {
  int status = -1;
  std::string output;
};

// Runs body in a child whose standard output is a pipe; its result is the
// child's exit code. closeReader: nobody reads, so writes fail with EPIPE.
ChildRun WithStdoutPipe(const std::function<int()>& body, bool closeReader = false) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_IGN);  // as the door's run time does
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    _exit(body());
  }
  close(fds[1]);
  if (closeReader) close(fds[0]);

  ChildRun run;
  char buffer[4096];
  ssize_t n;
  while (!closeReader && (n = read(fds[0], buffer, sizeof buffer)) > 0)
    run.output.append(buffer, static_cast<std::size_t>(n));
  if (!closeReader) close(fds[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

std::string Row(std::uint8_t* cells, int row) {
  std::string text;
  for (int c = 0; c < kScreenColumns; ++c) text += static_cast<char>(cells[((row - 1) * 80 + c) * 2]);
  return text.erase(text.find_last_not_of(' ') + 1);
}

TEST(ConsoleLinux, VideoMemoryPortAndVideoInterrupt) {
  auto console = MakeLinuxConsole(true);
  std::uint8_t* colour = console->VideoMemory(0xB800, 0);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(console->VideoMemory(0xB000, 0), colour);
  EXPECT_EQ(console->VideoMemory(0xB800, 0x10), nullptr);
  EXPECT_EQ(console->VideoMemory(0xA000, 0), nullptr);
  EXPECT_EQ(colour[0], ' ');
  EXPECT_EQ(colour[1], 0x07);
  EXPECT_TRUE(console->ReadPort(0x3DA) & 0x08);

  struct {
    Registers in;
    std::uint16_t ax, bx, cx;  // expected answer
  } calls[] = {
      {{0x0F00, 0x1234, 0, 0, 0, 0}, 0x5003, 0x0034, 0},  // mode 3, 80 columns, page 0
      {{0x1C00, 0, 0x0007, 0, 0, 0}, 0x1C1C, 0, 0x0007},  // VGA state size: supported
      {{0x1200, 0x0032, 0, 0, 0, 0}, 0x1200, 0x0032, 0},  // other calls: unchanged
      {{0x1200, 0x0010, 0xFFFF, 0, 0, 0}, 0x1200, 0x0010, 0xFFFF},
  };
  for (auto& call : calls) {
    Registers r = call.in;
    r.es = 0xB800, r.di = 0x22;
    console->VideoInterrupt(r);
    EXPECT_EQ(r.ax, call.ax);
    EXPECT_EQ(r.bx, call.bx);
    EXPECT_EQ(r.cx, call.cx);
    EXPECT_EQ(r.es, 0xB800);
    EXPECT_EQ(r.di, 0x22);
  }
}

TEST(ConsoleLinux, CrtOperationsShareCellsCursorAndAttribute) {
  auto console = MakeLinuxConsole(true);
  std::uint8_t* cells = console->VideoMemory(0xB800, 0);

  console->Write("abcdef\r\nxyz");
  EXPECT_EQ(console->WhereX(), 4);
  EXPECT_EQ(console->WhereY(), 2);

  console->GotoXY(3, 1);
  console->SetTextAttr(0x20);
  console->ClrEol();
  EXPECT_EQ(Row(cells, 1), "ab");
  EXPECT_EQ(cells[2 * 2 + 1], 0x20);
  EXPECT_EQ(cells[79 * 2 + 1], 0x20);
  EXPECT_EQ(Row(cells, 2), "xyz");

  console->Write("\x1b[1;37;44m");  // the driver's colour is the text attribute
  EXPECT_EQ(console->TextAttr(), 0x1F);
  console->Write("Q");
  EXPECT_EQ(cells[2 * 2], 'Q');
  EXPECT_EQ(cells[2 * 2 + 1], 0x1F);

  console->GotoXY(0, 5);
  console->GotoXY(81, 5);
  console->GotoXY(5, 26);
  EXPECT_EQ(console->WhereX(), 4);  // out of range: ignored
  EXPECT_EQ(console->WhereY(), 1);
  console->GotoXY(80, 25);
  EXPECT_EQ(console->WhereX(), 80);
  EXPECT_EQ(console->WhereY(), 25);

  console->SetTextAttr(0x4E);
  console->ClrScr();
  EXPECT_EQ(console->WhereX(), 1);
  EXPECT_EQ(console->WhereY(), 1);
  for (std::size_t i = 0; i < kVideoBytes; i += 2) {
    ASSERT_EQ(cells[i], ' ');
    ASSERT_EQ(cells[i + 1], 0x4E);
  }
}

TEST(ConsoleLinux, RedirectedOutputGetsTheDeviceBytesUnchanged) {
  ChildRun run = WithStdoutPipe([] {
    auto console = MakeLinuxConsole(false);
    console->Write("Hello \x1b[1;31mred\x1b[0m\x07\r\n");
    console->VideoMemory(0xB800, 0)[24 * 160] = 'S';  // a status bar is no part of the stream
    if (console->WhereX() != 1 || console->WhereY() != 2) return 2;
    console->Flush();
    console->Write("\xFE Normal Program Termination\r\n");
    console->Restore();
    console->Restore();
    return 0;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "Hello \x1b[1;31mred\x1b[0m\x07\r\n\xFE Normal Program Termination\r\n");
}

// Long scrolling runs, some in another window: the screen is the driver's
// own, and a pipe that is read gets every byte in order.
TEST(ConsoleLinux, LongScrollingRunsReachScreenAndPipeWhole) {
  std::vector<std::string> runs;
  for (int n = 0; n < 6; ++n) {
    std::string run;
    // Some longer than the console's own buffer for what it passes on.
    for (int line = 0; run.size() < (n % 2 ? 20000u : 70000u); ++line)
      run += "\x1b[" + std::to_string(line % 2) + ";3" + std::to_string((n + line) % 8) + "m" + std::to_string(n) +
             " line " + std::to_string(line) + std::string(static_cast<std::size_t>(line % 90), '=') + "\r\n";
    runs.push_back(run);
  }
  std::string expected;
  for (const std::string& run : runs) expected += run;
  expected += "last\x1b[2;5Hx";

  ChildRun run = WithStdoutPipe([&runs] {
    auto console = MakeLinuxConsole(false);
    AnsiDriver alone;
    console->VideoMemory(0xB800, 0)[24 * 160] = 'S';
    alone.screen.Cells()[24 * 160] = 'S';
    for (std::size_t n = 0; n < runs.size(); ++n) {
      std::uint8_t bottom = n == 3 ? 20 : 23;
      console->WriteScrolling(runs[n], bottom);
      AnsiWriteScrolling(alone, runs[n], bottom);
    }
    console->Write("last\x1b[2;5Hx");
    AnsiWrite(alone, "last\x1b[2;5Hx");
    bool same = std::equal(alone.screen.Cells().begin(), alone.screen.Cells().end(), console->VideoMemory(0xB800, 0)) &&
                console->WhereX() == alone.screen.column + 1 && console->WhereY() == alone.screen.row + 1 &&
                console->TextAttr() == alone.screen.attribute;
    console->Restore();
    return same ? 0 : 4;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.output == expected) << run.output.size() << " bytes of " << expected.size();
}

TEST(ConsoleLinux, ClosedOutputIsNoCrash) {
  ChildRun run = WithStdoutPipe(
      [] {
        auto console = MakeLinuxConsole(false);
        std::string line(1000, 'x');
        for (int i = 0; i < 300; ++i) {
          console->Write(line);
          console->Flush();
        }
        console->Restore();
        return console->WhereY() == 25 ? 0 : 3;
      },
      true);
  ASSERT_TRUE(WIFEXITED(run.status)) << "killed by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

TEST(ConsoleLinux, MemoryOnlyWritesNothing) {
  ChildRun run = WithStdoutPipe([] {
    auto console = MakeLinuxConsole(true);
    console->Write("for the caller's eyes only\r\n");
    console->Flush();
    console->Write("report\r\n");
    console->Restore();
    return console->WhereY() == 3 ? 0 : 2;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
}

// Standard input replaced for the length of a test.
struct StdinFrom {
  explicit StdinFrom(int fd) : saved(dup(0)) { dup2(fd, 0); }
  ~StdinFrom() {
    dup2(saved, 0);
    close(saved);
  }
  int saved;
};

std::string Drain(Keyboard& keyboard) {
  std::string keys;
  while (keyboard.KeyPressed()) keys += static_cast<char>(keyboard.ReadKey());
  return keys;
}

TEST(KeyboardLinux, PipedBytesAreKeysThenNoKeyEver) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  StdinFrom in(fds[0]);
  auto keyboard = MakeLinuxKeyboard(false);

  EXPECT_FALSE(keyboard->KeyPressed());  // nothing yet, and no wait for it
  EXPECT_EQ(fakes::WaitDescriptor(*keyboard), 0);

  ASSERT_EQ(write(fds[1], "ab\x1b[A\x1b", 6), 6);
  EXPECT_EQ(Drain(*keyboard), "ab\x1b[A\x1b");  // a script's bytes as they are

  close(fds[1]);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(keyboard->KeyPressed());
  EXPECT_EQ(keyboard->ReadKey(), 0);
  EXPECT_EQ(fakes::WaitDescriptor(*keyboard), -1);
  close(fds[0]);
}

TEST(KeyboardLinux, DevNullNeverPresses) {
  int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  StdinFrom in(null);
  auto keyboard = MakeLinuxKeyboard(false);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(keyboard->KeyPressed());
  EXPECT_EQ(fakes::WaitDescriptor(*keyboard), -1);
  close(null);
}

TEST(KeyboardLinux, NoneIsNoKeyboard) {
  auto keyboard = MakeLinuxKeyboard(true);
  EXPECT_FALSE(keyboard->KeyPressed());
  EXPECT_EQ(fakes::WaitDescriptor(*keyboard), -1);
}

}  // namespace
}  // namespace platform
