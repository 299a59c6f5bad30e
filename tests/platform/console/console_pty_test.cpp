// The console and keyboard on a real terminal: a child process runs them on a
// pseudo-terminal, and the test reads back what the sysop's terminal was
// sent and replays it on a small terminal of its own to see the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/console/console_linux.h"
#include "platform/console/cp437.h"
#include "platform/keyboard/keyboard_linux.h"
#include "platform/console/presenter_linux.h"
#include "tests/fakes/fakes.h"

namespace platform {
namespace {

constexpr std::string_view kEnd = "END-OF-TEST";
constexpr std::string_view kReport = "\x1b[1;33m\xFE Normal Program Termination\r\n";

// Just enough of a terminal for what the presenter sends: cursor position,
// colours, erase, private modes, UTF-8 text; autowrap off. Anything else it
// meets is kept in `unknown`, so a stray sequence fails the test.
struct ReplayTerminal {
  Frame frame;
  std::uint8_t attribute = 0x07;
  std::string unknown;

  ReplayTerminal() {
    for (std::size_t i = 0; i < kVideoBytes; i += 2) frame.cells[i] = '?', frame.cells[i + 1] = 0;
  }

  void Sgr(const std::vector<int>& params) {
    static const std::uint8_t toPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int p : params) {
      if (p == 0) attribute = 0x07;
      else if (p == 5) attribute |= 0x80;
      else if (p >= 30 && p <= 37) attribute = (attribute & 0xF0) | toPc[p - 30];
      else if (p >= 90 && p <= 97) attribute = (attribute & 0xF0) | 0x08 | toPc[p - 90];
      else if (p >= 40 && p <= 47) attribute = static_cast<std::uint8_t>((attribute & 0x8F) | (toPc[p - 40] << 4));
      else unknown += "SGR " + std::to_string(p) + ";";
    }
  }

  void Put(std::uint8_t ch) {
    std::size_t i = static_cast<std::size_t>(frame.row * kScreenColumns + frame.column) * 2;
    frame.cells[i] = ch;
    frame.cells[i + 1] = attribute;
    if (frame.column < kScreenColumns - 1) ++frame.column;
  }

  void Feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      auto b = static_cast<std::uint8_t>(bytes[i]);
      if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t j = i + 2;
        bool priv = j < bytes.size() && bytes[j] == '?';
        if (priv) ++j;
        std::vector<int> params(1, 0);
        for (; j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';'); ++j) {
          if (bytes[j] == ';') params.push_back(0);
          else params.back() = params.back() * 10 + (bytes[j] - '0');
        }
        char final = j < bytes.size() ? bytes[j] : '\0';
        if (priv && (final == 'h' || final == 'l')) {
        } else if (final == 'H') {
          frame.row = std::max(params[0], 1) - 1;
          frame.column = std::max(params.size() > 1 ? params[1] : 1, 1) - 1;
        } else if (final == 'm') {
          Sgr(params);
        } else if (final == 'J' && params[0] == 2) {
          for (std::size_t k = 0; k < kVideoBytes; k += 2) frame.cells[k] = ' ', frame.cells[k + 1] = attribute;
        } else {
          unknown += std::string(bytes.substr(i, j + 1 - i)) + ";";
        }
        i = j + 1;
      } else if (b < 0x20 && b != 0x07) {
        unknown += "control " + std::to_string(b) + ";";
        ++i;
      } else if (b == 0x07) {
        ++i;
      } else {
        int length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        char32_t cp = length == 1 ? b : b & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < bytes.size(); ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
        int ch = Cp437FromUnicode(cp);
        if (ch < 0) unknown += "glyph;";
        Put(static_cast<std::uint8_t>(ch < 0 ? '?' : ch));
        i += static_cast<std::size_t>(length);
      }
    }
  }
};

// Byte 0 and the blank look alike on a screen; so do 255 and no-break space.
bool SameGlyph(std::uint8_t a, std::uint8_t b) {
  return Cp437ToUnicode(a) == Cp437ToUnicode(b);
}

void ExpectSameScreen(const Frame& shown, const Frame& expected) {
  int differences = 0;
  for (std::size_t i = 0; i < kVideoBytes; i += 2) {
    if (SameGlyph(shown.cells[i], expected.cells[i]) && shown.cells[i + 1] == expected.cells[i + 1]) continue;
    if (++differences <= 5)
      ADD_FAILURE() << "cell " << (i / 2) % 80 + 1 << "," << (i / 2) / 80 + 1 << ": shown "
                    << int(shown.cells[i]) << "/" << int(shown.cells[i + 1]) << ", expected "
                    << int(expected.cells[i]) << "/" << int(expected.cells[i + 1]);
  }
  EXPECT_EQ(shown.column, expected.column);
  EXPECT_EQ(shown.row, expected.row);
}

TEST(ConsolePty, PaintDiffReplaysToTheNewScreen) {
  std::mt19937 random(437);
  Frame shown;
  ReplayTerminal terminal;
  terminal.Feed(PaintDiff(nullptr, shown));
  ExpectSameScreen(terminal.frame, shown);

  for (int round = 0; round < 50; ++round) {
    Frame next = shown;
    int changes = static_cast<int>(random() % 200);
    for (int k = 0; k < changes; ++k) {
      std::size_t cell = random() % (kScreenColumns * kScreenRows);
      next.cells[cell * 2] = static_cast<std::uint8_t>(random());
      if (random() % 3 == 0) next.cells[cell * 2 + 1] = static_cast<std::uint8_t>(random());
    }
    next.column = static_cast<int>(random() % kScreenColumns);
    next.row = static_cast<int>(random() % kScreenRows);

    terminal.Feed(PaintDiff(&shown, next));
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectSameScreen(terminal.frame, next);
    shown = next;
  }
  EXPECT_EQ(terminal.unknown, "");
}

// A child on a pseudo-terminal: body runs with the pty as standard input and
// output, then prints kEnd and waits for a line from the test before it
// ends, so nothing it wrote is lost when the pty closes.
struct PtyChild {
  pid_t pid = -1;
  int master = -1;
  std::string output;

  explicit PtyChild(const std::function<void()>& body) {
    winsize size{25, 80, 0, 0};
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      body();
      WriteAll(1, std::string(kEnd) + "\r\n");
      char c;
      while (read(0, &c, 1) == 1 && c != '\n') {
      }
      _exit(0);
    }
  }

  // Reads everything up to the child's end (the pty reports EIO then).
  void ReadToEnd() {
    while (ReadUntil("\x01never\x02", output.size())) {
    }
  }

  // Reads until text has arrived (or a generous deadline passes).
  bool ReadUntil(std::string_view text, std::size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output.find(text, from) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return false;
      output.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  void Send(std::string_view bytes) { WriteAll(master, bytes); }

  int Finish() {
    Send("\n");
    int status = -1;
    waitpid(pid, &status, 0);
    close(master);
    return status;
  }
};

// What the door's screen goes through: text that scrolls, colours, box
// characters, control strings that must not reach the terminal, and a
// status bar written straight into video memory.
void Scene(Console& console) {
  for (int i = 0; i < 30; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "\x1b[0;1;3%dmline %02d\r\n", i % 8, i);
    console.Write(line);
  }
  console.Write("\x1b[10;5H\x1b[0;1;33;44m\xC9\xCD\xCD\xBB\x1b[11;5H\xBA\x03\xFE\xBA\x1b[0;37;40m");
  console.Write("\x1b]0;title\x07\x1b]52;c;SGVsbG8=\x07\x1b[6n\x1b[0;68;\"dir\";13p");
  console.Write("\x1b[12;5H\x1b[5;31mblink\x1b[0m\x07");

  std::uint8_t* cells = console.VideoMemory(0xB800, 0);
  for (int i = 23 * 80; i < 25 * 80; ++i) cells[i * 2] = ' ', cells[i * 2 + 1] = 0x70;
  const std::string status = "Sysop status bar";
  for (std::size_t k = 0; k < status.size(); ++k) cells[(23 * 80 + 1 + k) * 2] = static_cast<std::uint8_t>(status[k]);
  console.GotoXY(7, 12);
}

Frame Expected() {
  auto console = MakeLinuxConsole(true);
  Scene(*console);
  console->Write(kReport);  // the exit report shows on the screen too
  Frame frame;
  std::copy(console->VideoMemory(0xB800, 0), console->VideoMemory(0xB800, 0) + kVideoBytes, frame.cells.begin());
  frame.column = console->WhereX() - 1;
  frame.row = console->WhereY() - 1;
  return frame;
}

TEST(ConsolePty, TerminalShowsTheCellsAndNothingElse) {
  PtyChild child([] {
    auto console = MakeLinuxConsole(false);
    Scene(*console);
    console->Flush();
    console->Write(kReport);
    console->Flush();
    console->Restore();
    console->Restore();
  });
  ASSERT_TRUE(child.ReadUntil(kEnd)) << child.output;
  EXPECT_EQ(child.Finish(), 0);

  const std::string& out = child.output;
  std::size_t leave = out.find(kLeaveTerminal);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(out.find("\x1b[?1049h"), 0u) << "alternate screen first";
  EXPECT_EQ(out.find(kLeaveTerminal, leave + 1), std::string::npos) << "given back once";

  EXPECT_NE(out.find("╔══╗"), std::string::npos);
  EXPECT_NE(out.find("║♥■║"), std::string::npos);
  for (const char* leak : {"title", "\x1b]", "52;c", "\x1b[6n", "dir", "\x1b[0;68"})
    EXPECT_EQ(out.find(leak), std::string::npos) << "leaked: " << leak;
  EXPECT_NE(out.find('\a'), std::string::npos) << "the bell rings";

  ReplayTerminal terminal;
  terminal.Feed(std::string_view(out).substr(0, leave));
  EXPECT_EQ(terminal.unknown, "");
  Frame expected = Expected();
  ExpectSameScreen(terminal.frame, expected);
  for (int i = 23 * 80; i < 25 * 80; ++i) ASSERT_EQ(terminal.frame.cells[i * 2 + 1], 0x70) << "status cell " << i;
  EXPECT_EQ(terminal.frame.cells[(23 * 80 + 1) * 2], 'S');

  // The last screen stays as text, down to the cursor's row: the status bar
  // below it is left out.
  std::string after = out.substr(leave + kLeaveTerminal.size());
  std::size_t box = after.find("║♥■║");
  std::size_t report = after.find("■ Normal Program Termination\r");
  EXPECT_NE(box, std::string::npos) << after;
  EXPECT_NE(report, std::string::npos) << after;
  EXPECT_LT(box, report);
  EXPECT_EQ(after.find("Sysop status bar"), std::string::npos) << after;
  EXPECT_EQ(after.find("♪"), std::string::npos) << "line ends are line ends";
  EXPECT_EQ(after.find('\x1b'), std::string::npos);
}

TEST(ConsolePty, KeyboardIsRawForTheRunAndDecodesKeys) {
  PtyChild child([] {
    termios before{};
    tcgetattr(0, &before);
    auto keyboard = MakeLinuxKeyboard(false);
    termios raw{};
    tcgetattr(0, &raw);
    bool isRaw = !(raw.c_lflag & (ICANON | ECHO | ISIG)) && raw.c_oflag == before.c_oflag;
    WriteAll(1, "READY\r\n");

    std::string keys;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (keys.size() < 10 && std::chrono::steady_clock::now() < deadline) {
      if (keyboard->KeyPressed()) {
        keys += static_cast<char>(keyboard->ReadKey());
      } else {
        pollfd p{fakes::WaitDescriptor(*keyboard), POLLIN, 0};
        poll(&p, 1, 5);  // the idle wait
      }
    }
    bool descriptorLive = fakes::WaitDescriptor(*keyboard) == 0;

    keyboard->Restore();
    termios after{};
    tcgetattr(0, &after);
    bool restored = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag;

    std::string report = "KEYS";
    for (char k : keys) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(k));
      report += hex;
    }
    report += std::string(" RAW ") + (isRaw ? "1" : "0") + " RESTORED " + (restored ? "1" : "0") +
              " LIVE " + (descriptorLive ? "1" : "0") + "\r\n";
    WriteAll(1, report);
  });
  ASSERT_TRUE(child.ReadUntil("READY")) << child.output;
  child.Send("a\x1b[A\x1bOP\x03\x1b[[B");
  child.Send("x\x1b");  // a lone Escape: nothing follows it
  ASSERT_TRUE(child.ReadUntil(kEnd)) << child.output;
  EXPECT_EQ(child.Finish(), 0);

  std::size_t at = child.output.find("KEYS");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(child.output.substr(at, child.output.find('\r', at) - at),
            "KEYS 61 00 48 00 3b 03 00 3c 78 1b RAW 1 RESTORED 1 LIVE 1");
}

TEST(ConsolePty, CrashGivesTheTerminalBack) {
  PtyChild child([] {
    auto console = MakeLinuxConsole(false);
    auto keyboard = MakeLinuxKeyboard(false);
    console->Write("about to fail");
    console->Flush();
    std::abort();
  });
  child.ReadToEnd();
  termios mode{};
  ASSERT_EQ(tcgetattr(child.master, &mode), 0);
  int status = -1;
  waitpid(child.pid, &status, 0);
  close(child.master);

  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT) << "the crash still ends the process as a crash";
  std::size_t painted = child.output.find("about to fail");
  ASSERT_NE(painted, std::string::npos) << child.output;
  EXPECT_NE(child.output.find(kLeaveTerminal, painted), std::string::npos);
  EXPECT_TRUE(mode.c_lflag & ICANON) << "cooked mode again";
  EXPECT_TRUE(mode.c_lflag & ECHO);
}

}  // namespace
}  // namespace platform
