// Display files: which file is shown, what each control code prints, where
// the pauses come, and how a hot key or a "n" cuts the file short.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/bbs/door_context.h"
#include "kit/bbs/show_file.h"
#include "kit/io/input.h"
#include "platform/console/console_linux.h"
#include "platform/services.h"
#include "tests/fakes/fakes.h"

namespace {

using kit::Kit;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string Lines(int count, int emptyLine = 0) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    char line[8];
    std::snprintf(line, sizeof line, "L%02d", i);
    text += (i == emptyLine ? std::string() : std::string(line)) + "\r\n";
  }
  return text;
}

// Local mode, plain-text caller: the local output is exactly what the file
// prints, with no colour sequences in between.
struct ShowFileTest : ::testing::Test {
  fakes::FakePlatform p;

  std::string Show(const std::string& content, std::uint8_t textColor = 0,
                   std::uint8_t pauseMode = 0, std::uint8_t promptColor = 0) {
    p.WriteFile("T.ASC", content);
    p.console.output.clear();
    kit::ShowFile(textColor, pauseMode, promptColor, "t.asc", "");
    return p.console.output;
  }
};

struct CodeCase {
  const char* line;
  const char* printed;
  std::function<void()> setup = [] {};
};

TEST_F(ShowFileTest, ControlCodesPrintTheCallersDataAndFixedTexts) {
  const std::vector<CodeCase> cases = {
      {"\x06" "A!", "John Smith!", [] { Kit.UserName = "JOHN SMITH"; }},
      {"\x06" "B", "New York", [] { Kit.Location = "new YORK"; }},
      {"\x06" "C", "Hidden"},
      {"\x06" "W", "John", [] { Kit.UserFirstName = "jOHN"; }},
      {"\x06" "X", "NO"},
      {"\x06" "X", "YES", [] { Kit.GraphicsMode = 1; }},
      {"\x06" "D", "N/A"},
      {"\x06" "a", "N/A"},
      {"\x06" "B", "", [] { Kit.Location = ""; }},
      {"[\x0b" "I]", "[10:30:15]"},
      {"\x0b" "J", "12-20-26"},
      {"\x0b" "L\x0b" "N\x0b" "P", "000"},
      {"\x0b" "O min", "42 min", [] { Kit.MinutesLeft = 42; }},
      {"\x0b" "O", "-3", [] { Kit.MinutesLeft = -3; }},
      {"\x0b" "R bps", "14400 bps", [] { Kit.BaudText = "14400 BAUD,N,8,1"; }},
      {"\x0b" "R", "", [] { Kit.BaudText = "LOCAL"; }},
      {"\x0b" "W", "jOHN", [] { Kit.UserFirstName = "jOHN"; }},
      {"\x0b" "X", "YES", [] { Kit.GraphicsMode = 1; }},
      {"\x0b" "A", "N/A"},
      {"\x0b]497 x", "***MESSAGE*** from x"},
      {"\x0b]496", "on node"},
      {"\x0b]258", "Press (RETURN) to continue:"},
      {"\x0b]123!", "12323!"},
      {"a\x02" "b\x03" "c\x04" "d\x05" "e", "abcde"},
      {"\x1b[0mX", "\x1b[0mX"},
      {"\x1b[2", "\x1b[2"},
      // Codes cut off by the end of the line print nothing.
      {"ab\x06", "ab"},
      {"ab\x0b", "ab"},
      {"ab\x0b[1", "ab"},
      {"ab\x0b[", "ab"},
      {"ab\x0b]49", "ab"},
  };

  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.line);
    Kit.GraphicsMode = 0;
    c.setup();
    EXPECT_EQ(Show(std::string(c.line) + "\r\n"), std::string(c.printed) + "\r\n");
  }
}

TEST_F(ShowFileTest, PrintedDataIsCutTo80) {
  Kit.Location = std::string(200, 'x');

  EXPECT_EQ(Show("\x06" "B\r\n"), "X" + std::string(79, 'x') + "\r\n");
}

TEST_F(ShowFileTest, ColourCodeSetsTheColourFields) {
  struct ColourCase {
    const char* digits;
    std::uint8_t background, foreground;
    bool blink;
    const char* sequence;
  } cases[] = {
      {"1E", 1, 14, false, "\x1b[0;1;33;44m"},
      {"9F", 1, 15, true, "\x1b[1;5;37;44m"},
      {"1e", 1, 14, false, "\x1b[0;1;33;44m"},
      {"07", 0, 7, false, "\x1b[0;0;37;40m"},
      {"Z3", 0, 3, false, "\x1b[0;0;36;40m"},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.digits);
    Kit.GraphicsMode = 1;

    std::string shown = Show(std::string("a\x0b[") + c.digits + "b\r\n");

    EXPECT_EQ(Kit.CurrentBackground, c.background);
    EXPECT_EQ(Kit.CurrentForeground, c.foreground);
    EXPECT_EQ(Kit.CurrentBlink, c.blink);
    EXPECT_EQ(shown, std::string("a") + c.sequence + "b\r\n");
  }
}

TEST_F(ShowFileTest, ClearCodesClearTheScreen) {
  Kit.GraphicsMode = 1;

  std::string shown = Show("AB\x1b[2jCD\r\n");

  EXPECT_NE(shown.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(shown.find("[2j"), std::string::npos);
  EXPECT_EQ(p.console.Row(1).substr(0, 3), "CD ");
}

TEST_F(ShowFileTest, CtrlWWaitsTwoSecondsAndCtrlAWaitsForReturn) {
  p.keyboard.Type("xy\rz");

  EXPECT_EQ(Show("a\x17" "b\x01" "c\r\n"), "abc\r\n");

  EXPECT_EQ(p.clock.delays, (std::vector<unsigned>{1000, 1000}));
  EXPECT_EQ(p.keyboard.keys.size(), 1u);
}

TEST(ShowFile, WhichFileIsShown) {
  struct FileCase {
    const char* what;
    std::uint8_t graphics;
    const char* name;
    const char* path;
    const char* shown;
  } cases[] = {
      {"ANSI caller gets .ANS", 1, "screen", "", "ansi"},
      {"plain caller gets .ASC", 0, "screen", "", "plain"},
      {"ANSI caller without .ANS gets .ASC", 1, "other", "", "other plain"},
      {"an extension is kept", 1, "screen.txt", "", "text"},
      {"path without backslash", 0, "screen", "SUB", "sub plain"},
      {"path with backslash", 0, "screen", "sub\\", "sub plain"},
      {"a dot in the directory adds no extension", 1, "screen", "BBS.1", "dotted"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::FakePlatform fresh;
    fresh.WriteFile("SCREEN.ANS", "ansi\r\n");
    fresh.WriteFile("SCREEN.ASC", "plain\r\n");
    fresh.WriteFile("OTHER.ASC", "other plain\r\n");
    fresh.WriteFile("screen.txt", "text\r\n");
    fresh.WriteFile("sub/screen.asc", "sub plain\r\n");
    fresh.WriteFile("bbs.1/SCREEN", "dotted\r\n");
    Kit.GraphicsMode = c.graphics;

    kit::ShowFile(0, 0, 0, c.name, c.path);

    EXPECT_EQ(fresh.console.output, std::string(c.shown) + "\r\n");
  }
}

TEST_F(ShowFileTest, AnsiFileKeepsItsOwnColoursAndNeverPauses) {
  Kit.GraphicsMode = 1;
  p.WriteFile("SCREEN.ANS", Lines(60));

  kit::ShowFile(15, 2, 14, "SCREEN", "");

  EXPECT_EQ(p.console.output, Lines(60));
}

TEST_F(ShowFileTest, MissingFileNamesTheUpperCasedFullName) {
  kit::ShowFile(0, 0, 0, "screen", "C:\\bbs");

  EXPECT_EQ(p.console.output, "ShowFile Error: missing file: C:\\BBS\\SCREEN.ASC\r\n");
}

TEST_F(ShowFileTest, MorePromptAfterEvery24Lines) {
  p.keyboard.Type("\r\r");

  std::string shown = Show(Lines(60), 0, 2, 14);

  EXPECT_EQ(Count(shown, "More? (Y,n) "), 2u);
  EXPECT_NE(shown.find("L24\r\nMore? (Y,n) \b \b"), std::string::npos);
  EXPECT_NE(shown.find("L48\r\nMore? (Y,n) "), std::string::npos);
  EXPECT_NE(shown.find("L60\r\n"), std::string::npos);
}

TEST_F(ShowFileTest, EmptyLine24PausesAfterTheNextNonEmptyLine) {
  p.keyboard.Type("\r\r");

  std::string shown = Show(Lines(60, 24), 0, 2, 14);

  EXPECT_EQ(Count(shown, "More? (Y,n) "), 2u);
  EXPECT_NE(shown.find("L23\r\n\r\nL25\r\nMore? (Y,n) "), std::string::npos);
  EXPECT_NE(shown.find("L49\r\nMore? (Y,n) "), std::string::npos);
}

TEST_F(ShowFileTest, MorePromptWaitsForYesOrNo) {
  p.keyboard.Type("x?n");

  std::string shown = Show(Lines(60), 0, 2, 14);

  EXPECT_EQ(Count(shown, "More? (Y,n) "), 1u);
  EXPECT_EQ(shown.find("L25"), std::string::npos);
  EXPECT_TRUE(p.keyboard.keys.empty());
}

TEST_F(ShowFileTest, PausedPromptTakesAnyKey) {
  p.keyboard.Type("x");

  std::string shown = Show(Lines(30), 0, 1, 14);

  EXPECT_NE(shown.find("L24\r\n---PAUSED---"), std::string::npos);
  EXPECT_NE(shown.find("L30\r\n"), std::string::npos);
}

TEST_F(ShowFileTest, NoPausesWithoutPromptColourOrUnderCtrlE) {
  EXPECT_EQ(Count(Show(Lines(60), 0, 2, 0), "More?"), 0u);

  EXPECT_EQ(Count(Show("\x05" + Lines(60), 0, 2, 14), "More?"), 0u);

  // Ctrl-D allows pausing again; the count goes on from the start of the file.
  p.keyboard.Type("\r");
  std::string shown = Show("\x05" + Lines(30) + "\x04" "x\r\n", 0, 2, 14);
  EXPECT_NE(shown.find("x\r\nMore? (Y,n) "), std::string::npos);
}

TEST_F(ShowFileTest, TextColourIsSelectedForAnAnsiCaller) {
  Kit.GraphicsMode = 1;

  EXPECT_EQ(Show("hi\r\n", 14), "\x1b[0;1;33;40mhi\r\n");
}

// Remote, ANSI caller, hot keys armed for Q: the file stops after the
// character during which the key arrived.
struct ShowFileHotKeyTest : ShowFileTest {
  void SetUp() override {
    p.Remote();
    kit::SetHotKeys(true, kit::MakeKeySet("Q"));
    p.WriteFile("T.ASC", "ABCDEF\r\nGHI\r\n");
  }
  void TypeAfter(std::size_t sent, const std::string& keys) {
    p.serial.onSend = [this, sent, keys](std::uint8_t) {
      if (p.serial.sent.size() == sent) p.serial.Type(keys);
    };
  }
};

TEST_F(ShowFileHotKeyTest, HotKeyInTheMiddleOfALineStopsTheFile) {
  TypeAfter(3, "q");

  kit::ShowFile(0, 0, 0, "T.ASC", "");

  EXPECT_EQ(p.serial.sent, "ABC");
  EXPECT_TRUE(Kit.HotKeyHit);
  EXPECT_EQ(Kit.PendingHotKey, 'Q');
  EXPECT_EQ(kit::GetKey(), 'Q');
}

TEST_F(ShowFileHotKeyTest, DiscardedHotKeyStopsWithoutAPendingKey) {
  kit::SetHotKeys(false, kit::MakeKeySet("Q"));
  TypeAfter(2, "Q");

  kit::ShowFile(0, 0, 0, "T.ASC", "");

  EXPECT_EQ(p.serial.sent, "AB");
  EXPECT_EQ(Kit.PendingHotKey, 0);
}

TEST_F(ShowFileHotKeyTest, OtherKeyIsLostAndTheFileGoesOn) {
  TypeAfter(3, "x");

  kit::ShowFile(0, 0, 0, "T.ASC", "");

  EXPECT_EQ(p.serial.sent, "ABCDEF\r\nGHI\r\n");
  EXPECT_FALSE(Kit.HotKeyHit);
  EXPECT_EQ(Kit.PendingHotKey, 0);
  EXPECT_TRUE(p.serial.incoming.empty());
}

TEST_F(ShowFileTest, TextScrollsAboveTheStatusBar) {
  Kit.StatusLineOn = true;
  Kit.StatusPage = 1;
  Kit.StatusTop[1] = "status top";
  Kit.StatusBottom[1] = "status bottom";

  Show(Lines(30));

  EXPECT_EQ(p.console.Row(22).substr(0, 4), "L30 ");
  EXPECT_EQ(p.console.Row(1).substr(0, 4), "L09 ");
  EXPECT_EQ(p.console.WhereY(), 23);
  EXPECT_EQ(p.console.Row(24).find("L"), std::string::npos);
  EXPECT_EQ(p.console.Row(25).find("L"), std::string::npos);
}

// The same file shown with hot keys armed (character by character) and not
// (in runs), on the Linux console's own cells with the status bar up: the
// caller gets the same bytes and the screen ends the same, cursor included.
struct Shown {
  std::string sent;
  std::string cells;
  int column = 0, row = 0;
};

Shown ShowOnTheConsole(const std::string& content, bool armed, bool remote, std::size_t blockMost) {
  fakes::FakePlatform p;
  if (remote) p.Remote();
  Kit.GraphicsMode = 1;
  Kit.Snoop = true;
  Kit.StatusLineOn = true;
  Kit.UserName = "JOHN SMITH";
  p.serial.blockMost = blockMost;
  std::unique_ptr<platform::Console> console = platform::MakeLinuxConsole(true);
  platform::Services services = platform::Installed();
  services.console = console.get();
  platform::Install(services);
  if (armed) kit::SetHotKeys(true, kit::MakeKeySet("Q"));

  p.WriteFile("T.ANS", content);
  kit::ShowFile(0, 0, 0, "T", "");

  Shown shown;
  shown.sent = p.serial.sent;
  shown.cells.assign(reinterpret_cast<const char*>(platform::VideoMemory(0xB800, 0)), platform::kVideoBytes);
  shown.column = platform::WhereX();
  shown.row = platform::WhereY();
  return shown;
}

TEST(ShowFileRuns, WithoutHotKeysTheCallerAndTheScreenGetWhatTheyGetByteByByte) {
  std::string art;
  for (int row = 0; row < 30; ++row) {
    for (int cell = 0; cell < 79; ++cell) {
      if (cell % 8 == 0) art += "\x1b[" + std::to_string(row % 2) + ";3" + std::to_string(cell / 8 % 8) + "m";
      art += static_cast<char>(0xB0 + (row + cell) % 3);
    }
    art += "\r\n";
  }
  const std::vector<std::pair<const char*, std::string>> files = {
      {"ANSI art that scrolls above the status bar", art},
      {"lines that wrap on the last text row", art + std::string(170, 'w') + "\r\n" + std::string(80, 'v') + "x\r\n"},
      {"sequences that put the cursor on the status bar",
       art + "\x1b[25;10Hdown\x1b[s\x1b[1;1Hup\x1b[uback\x1b[5Bfar\r\n\x1b[24;80Hz\x1b[A\x1b[99Bq\r\n"},
      {"codes between plain text", "a\x0b[1Eb\x06" "A!\x0b]497c\x1b[2Jd\x0c" "e\x1b[1;33mf\x0b" "\r\n\r\n\tg\bh\r\n" + art},
      {"a sequence cut by the line end", "x\x1b[1;3\r\n4mA\x1b\r\n[2JB\r\n"},
      {"clears among other sequences and letters J",
       "Jo\x1b[2KJ[2J\x1b[2;1Hj\x1b[2j" + art + "\x06\x1b[2Jx\x0b]\x1b[2J\x1b[2\r\nJ\x1b[12J\x1b[2Jz\r\n"},
      {"lines that never end", std::string("no line end \x1b[31mred")},
      {"art many screens long, in more than one run", [&art] {
         std::string screens;
         for (int n = 0; n < 14; ++n) screens += art;
         return screens;
       }()},
  };
  for (const auto& [what, content] : files) {
    for (bool remote : {false, true}) {
      for (std::size_t most : {0, 7, 4096}) {
        Shown bytewise = ShowOnTheConsole(content, true, remote, most);
        Shown runs = ShowOnTheConsole(content, false, remote, most);
        std::string where = std::string(what) + (remote ? ", remote" : ", local") + ", blocks of " + std::to_string(most);
        EXPECT_TRUE(runs.sent == bytewise.sent) << where;
        EXPECT_EQ(runs.sent.empty(), !remote) << where;
        EXPECT_TRUE(runs.cells == bytewise.cells) << where;
        EXPECT_EQ(runs.column, bytewise.column) << where;
        EXPECT_EQ(runs.row, bytewise.row) << where;
      }
    }
  }
}

}  // namespace
