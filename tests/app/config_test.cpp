#include "app/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/bbs/door_context.h"
#include "platform/files/files.h"
#include "platform/runtime.h"
#include "tests/fakes/fakes.h"

namespace {

std::string S(std::string_view v) { return std::string(v); }

using fakes::CrLf;

// The example node-1 file, line 7 switched off.
std::vector<std::string> ExampleLines() {
  return {"John Sysop", "The Example BBS", "0", "C:\\BBS\\NODE1", "C:\\BBS\\TXT\\VEXOMSG.ANS",
          "C:\\BBS\\TXT\\VEXOMSG.ASC", "NONE", "1", "the footer text", "5", "10",
          "11", "14", "15", "15", "1", "9", "1", "10", "14"};
}

struct ConfigTest : ::testing::Test {
  fakes::FakePlatform fake;

  int Read(const std::string& contents) {
    fake.WriteFile("VEXO.CFG", contents);
    return fakes::HaltCode([] { app::ReadConfig("VEXO.CFG"); });
  }
};

TEST_F(ConfigTest, ReadsEveryLineInOrder) {
  kit::Kit.InactivityLimit = 99;
  ASSERT_EQ(Read(CrLf(ExampleLines()) + "line 21 is never read\r\n"), -1);

  const app::DoorConfig& c = app::Config;
  EXPECT_EQ(S(c.ConfigSysopName), "John Sysop");
  EXPECT_EQ(S(c.ConfigBbsName), "The Example BBS");
  EXPECT_EQ(S(c.DropFilePath), "C:\\BBS\\NODE1");
  EXPECT_EQ(S(c.AnsiMessageFile), "C:\\BBS\\TXT\\VEXOMSG.ANS");
  EXPECT_EQ(S(c.PlainMessageFile), "C:\\BBS\\TXT\\VEXOMSG.ASC");
  EXPECT_EQ(S(c.AvatarMessageFile), "NONE");
  EXPECT_EQ(c.NodeChar, '1');
  EXPECT_EQ(S(c.FooterText), "the footer text");
  EXPECT_EQ(kit::Kit.InactivityLimit, 5);
  EXPECT_EQ(c.MaxLines, 10);
  std::vector<int> colors = {c.TextColor,       c.NameColor,       c.KeyColor,
                             c.TitleForeground, c.TitleBackground, c.FrameForeground,
                             c.FrameBackground, c.PromptColor,     c.FooterColor};
  EXPECT_EQ(colors, (std::vector<int>{11, 14, 15, 15, 1, 9, 1, 10, 14}));
  EXPECT_FALSE(platform::Run().faulted);
}

TEST_F(ConfigTest, TextsAreKeptAsWrittenAndCutTo255) {
  std::vector<std::string> lines = ExampleLines();
  lines[1] = "  The  Example bbs  ";
  lines[8] = std::string(300, 'f');
  lines[7] = "12";
  ASSERT_EQ(Read(CrLf(lines)), -1);

  EXPECT_EQ(S(app::Config.ConfigBbsName), "  The  Example bbs  ");
  EXPECT_EQ(S(app::Config.FooterText), std::string(255, 'f'));
  EXPECT_EQ(app::Config.NodeChar, '1');
}

TEST_F(ConfigTest, NumberLinesTakeTheirFirstWord) {
  std::vector<std::string> lines = ExampleLines();
  lines[2] = "-123456789 reserved";
  lines[9] = "  255 minutes idle";
  lines[10] = "32767\tlines";
  lines[11] = "$F";
  lines[12] = "+0";
  lines[15] = "7";
  lines[17] = "";  // an empty number line is 0
  ASSERT_EQ(Read(CrLf(lines)), -1);

  EXPECT_EQ(kit::Kit.InactivityLimit, 255);
  EXPECT_EQ(app::Config.MaxLines, 32767);
  EXPECT_EQ(app::Config.TextColor, 15);
  EXPECT_EQ(app::Config.NameColor, 0);
  EXPECT_EQ(app::Config.TitleBackground, 7);
  EXPECT_EQ(app::Config.FrameBackground, 0);
}

TEST_F(ConfigTest, AFileThatEndsEarlyLeavesTheRestEmptyAndIsNoted) {
  struct Case {
    std::size_t lines;
    char node;
  } cases[] = {{0, 26}, {7, 26}, {9, '1'}, {12, '1'}, {20, '1'}};
  for (const Case& c : cases) {
    app::Config = app::DoorConfig{};
    kit::Kit.InactivityLimit = 99;
    fake.environment.notes.clear();
    std::vector<std::string> lines = ExampleLines();
    lines.resize(c.lines);
    ASSERT_EQ(Read(CrLf(lines)), -1) << c.lines << " lines";
    // Only the sysop can tell a file cut short from one meant that way.
    std::vector<std::string> expected;
    if (c.lines < 20) expected = {"VEXO.CFG has " + std::to_string(c.lines) +
                                  " of its 20 lines: the missing ones read as empty or 0"};
    EXPECT_EQ(fake.environment.notes, expected);

    EXPECT_EQ(app::Config.NodeChar, c.node) << c.lines << " lines";
    EXPECT_EQ(kit::Kit.InactivityLimit, c.lines >= 10 ? 5 : 0) << c.lines << " lines";
    EXPECT_EQ(app::Config.MaxLines, c.lines >= 11 ? 10 : 0) << c.lines << " lines";
    EXPECT_EQ(app::Config.FooterColor, c.lines == 20 ? 14 : 0) << c.lines << " lines";
    EXPECT_EQ(S(app::Config.FooterText), c.lines >= 9 ? "the footer text" : "");
  }
}

TEST_F(ConfigTest, AnEmptyNodeLineIsTheEndOfFileMark) {
  std::vector<std::string> lines = ExampleLines();
  lines[7] = "";
  ASSERT_EQ(Read(CrLf(lines)), -1);
  EXPECT_EQ(app::Config.NodeChar, 26);
}

TEST_F(ConfigTest, ANodeCharacterNoFileNameCanHoldStopsTheDoor) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {{std::string("\0", 1), "^@"}, {"/", "/"}, {"\\2", "\\2"}, {"\x1b[2J", "^[[2J"},
               {"\x01", "^A"}};
  for (const Case& c : cases) {
    platform::Run() = platform::RunState{};
    fake.console.output.clear();
    std::vector<std::string> lines = ExampleLines();
    lines[7] = c.text;

    EXPECT_EQ(Read(CrLf(lines)), 201) << c.shown;
    EXPECT_NE(fake.console.output.find("VEXO.CFG line 8: \"" + c.shown + "\""), std::string::npos)
        << fake.console.output;
    EXPECT_NE(fake.console.output.find("file"), std::string::npos) << fake.console.output;
  }
}

TEST_F(ConfigTest, AMissingFileEndsWithCode11) {
  EXPECT_EQ(fakes::HaltCode([] { app::ReadConfig("NOSUCH.CFG"); }), 11);
  EXPECT_FALSE(platform::Run().faulted);
}

TEST_F(ConfigTest, UnusableNumbersStopTheDoorAndSayWhere) {
  struct Case {
    std::size_t line;  // 1-based
    const char* text;
    int fault;
  } cases[] = {
      {3, "abc", 106},
      {10, "five", 106},
      {10, "12abc", 106},
      {11, "-", 106},
      {12, "x1", 106},
      {20, "$", 106},
      {10, "256", 201},
      {10, "-1", 201},
      {11, "-1", 201},
      {11, "32768", 201},
      {12, "16", 201},
      {16, "8", 201},
      {18, "8", 201},
      {19, "99999999999", 201},
      {3, "99999999999", 201},
  };
  for (const Case& c : cases) {
    platform::Run() = platform::RunState{};
    fake.console.output.clear();
    std::vector<std::string> lines = ExampleLines();
    lines[c.line - 1] = c.text;

    EXPECT_EQ(Read(CrLf(lines)), c.fault) << "line " << c.line << ": " << c.text;

    EXPECT_TRUE(platform::Run().faulted);
    std::string where = "VEXO.CFG line " + std::to_string(c.line) + ": \"" + c.text + "\"";
    EXPECT_NE(fake.console.output.find(where), std::string::npos) << fake.console.output;
    EXPECT_EQ(fake.console.output.find('\n'), fake.console.output.rfind('\n'))
        << "one line: " << fake.console.output;
  }
}

TEST_F(ConfigTest, TheExampleNodeConfigurationReads) {
  std::filesystem::path node = std::filesystem::path(VEXO_SOURCE_DIR) / "examples" / "node1";
  std::filesystem::current_path(node);
  int code = fakes::HaltCode([] { app::ReadConfig("VEXO.CFG"); });
  std::filesystem::current_path(fake.directory);

  ASSERT_EQ(code, -1) << fake.console.output;
  EXPECT_EQ(S(app::Config.DropFilePath), ".");
  EXPECT_EQ(app::Config.NodeChar, '1');
  EXPECT_EQ(kit::Kit.InactivityLimit, 5);
  EXPECT_EQ(app::Config.MaxLines, 10);
  EXPECT_NE(S(app::Config.FooterText).find('\x01'), std::string::npos)
      << "the footer must pause the caller";
}

}  // namespace
