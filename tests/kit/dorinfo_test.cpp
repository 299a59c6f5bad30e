// Drop-file reading: what a BBS's DORINFO1.DEF, tidy or sloppy, makes of the
// call record, and how a missing directory or file ends the door.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/bbs/door_context.h"
#include "kit/bbs/dorinfo.h"
#include "platform/files/files.h"
#include "platform/runtime.h"
#include "tests/fakes/fakes.h"

namespace {

using kit::Kit;

const std::vector<std::string> kTidyDrop = {
    "Night Owl bbs", "jim", "SYSOP", "COM2", "14400 BAUD,N,8,1", " 0 ", "JOHN", "smith",
    "Springfield", "1", "100", "45",
};

std::string DropFile(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

struct DropCase {
  const char* what;
  std::vector<std::pair<int, std::string>> edits;  // line number (1-based), new text
  std::function<void()> check;
};

TEST(Dorinfo, FieldsFromTheLines) {
  const std::vector<DropCase> cases = {
      {"tidy file", {}, [] {
         EXPECT_EQ(Kit.BbsName, "NIGHT OWL BBS");
         EXPECT_EQ(Kit.SysopName, "Jim Sysop");
         EXPECT_FALSE(Kit.LocalMode);
         EXPECT_EQ(Kit.ComPort, 1);
         EXPECT_EQ(Kit.BaudText, "14400 BAUD,N,8,1");
         EXPECT_EQ(Kit.UserFirstName, "JOHN");
         EXPECT_EQ(Kit.UserName, "John Smith");
         EXPECT_EQ(Kit.Location, "Springfield");
         EXPECT_EQ(Kit.GraphicsMode, 1);
         EXPECT_EQ(Kit.SecurityLevel, 100);
         EXPECT_EQ(Kit.MinutesLeft, 45);
       }},
      {"blanks and lower case in the caller's names", {{7, "  john "}, {8, " smith  "}}, [] {
         EXPECT_EQ(Kit.UserName, "John Smith");
         EXPECT_EQ(Kit.UserFirstName, "john");
       }},
      {"no last names", {{3, ""}, {8, "   "}}, [] {
         EXPECT_EQ(Kit.SysopName, "Jim");
         EXPECT_EQ(Kit.UserName, "John");
       }},
      {"names longer than 35 keep 35",
       {{7, std::string(30, 'a')}, {8, std::string(30, 'b')}, {9, std::string(300, 'c')}}, [] {
         EXPECT_EQ(Kit.UserName, "A" + std::string(29, 'a') + " " + "B" + std::string(3, 'b'));
         EXPECT_EQ(Kit.UserFirstName, std::string(30, 'a'));
         EXPECT_EQ(Kit.Location, std::string(255, 'c'));
       }},
      {"COM0 is local and keeps the port", {{4, "COM0"}}, [] {
         EXPECT_TRUE(Kit.LocalMode);
         EXPECT_EQ(Kit.ComPort, 3);
       }},
      {"COM10 counts as COM1", {{4, "COM10"}}, [] {
         EXPECT_FALSE(Kit.LocalMode);
         EXPECT_EQ(Kit.ComPort, 0);
       }},
      {"COM4 anywhere in the line", {{4, "port=COM4:"}}, [] {
         EXPECT_FALSE(Kit.LocalMode);
         EXPECT_EQ(Kit.ComPort, 3);
       }},
      {"no port named leaves both alone", {{4, "LPT1"}}, [] {
         EXPECT_TRUE(Kit.LocalMode);
         EXPECT_EQ(Kit.ComPort, 3);
       }},
      {"graphics 0", {{10, " 0"}}, [] { EXPECT_EQ(Kit.GraphicsMode, 0); }},
      {"graphics 2", {{10, "2"}}, [] { EXPECT_EQ(Kit.GraphicsMode, 1); }},
      {"graphics ANSI", {{10, "ANSI"}}, [] { EXPECT_EQ(Kit.GraphicsMode, 1); }},
      {"graphics empty", {{10, ""}}, [] { EXPECT_EQ(Kit.GraphicsMode, 1); }},
      {"graphics 00 is not 0", {{10, "00"}}, [] { EXPECT_EQ(Kit.GraphicsMode, 1); }},
      {"45 min is no number", {{12, "45 min"}}, [] { EXPECT_EQ(Kit.MinutesLeft, 0); }},
      {"hexadecimal", {{11, "$1F"}, {12, "$2d"}}, [] {
         EXPECT_EQ(Kit.SecurityLevel, 31);
         EXPECT_EQ(Kit.MinutesLeft, 45);
       }},
      {"signs", {{11, "+12"}, {12, "-5"}}, [] {
         EXPECT_EQ(Kit.SecurityLevel, 12);
         EXPECT_EQ(Kit.MinutesLeft, -5);
       }},
      {"a negative security level keeps its low 16 bits", {{11, "-1"}},
       [] { EXPECT_EQ(Kit.SecurityLevel, 65535); }},
      {"only the low 16 bits count", {{11, "70000"}, {12, "$10064"}}, [] {
         EXPECT_EQ(Kit.SecurityLevel, 70000 - 65536);
         EXPECT_EQ(Kit.MinutesLeft, 100);
       }},
      {"a sign or a dollar alone", {{11, "$"}, {12, "-"}}, [] {
         EXPECT_EQ(Kit.SecurityLevel, 0);
         EXPECT_EQ(Kit.MinutesLeft, 0);
       }},
      {"hex digits without a dollar, inner blank", {{11, "1F"}, {12, "4 5"}}, [] {
         EXPECT_EQ(Kit.SecurityLevel, 0);
         EXPECT_EQ(Kit.MinutesLeft, 0);
       }},
  };

  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::FakePlatform p;
    Kit.ComPort = 3;
    std::vector<std::string> lines = kTidyDrop;
    for (const auto& [number, text] : c.edits) lines[number - 1] = text;
    p.WriteFile("DORINFO1.DEF", DropFile(lines));

    ASSERT_EQ(fakes::HaltCode([] { kit::GetDorinfo("1", ""); }), -1);
    c.check();
  }
}

TEST(Dorinfo, ShortFileReadsMissingLinesAsEmpty) {
  fakes::FakePlatform p;
  p.WriteFile("DORINFO1.DEF", DropFile({kTidyDrop.begin(), kTidyDrop.begin() + 8}));

  kit::GetDorinfo("1", "");

  EXPECT_EQ(Kit.UserName, "John Smith");
  EXPECT_EQ(Kit.Location, "");
  EXPECT_EQ(Kit.GraphicsMode, 1);
  EXPECT_EQ(Kit.SecurityLevel, 0);
  EXPECT_EQ(Kit.MinutesLeft, 0);
}

TEST(Dorinfo, LinesEndingInLfOnlyAndAFinalLineWithoutEnd) {
  fakes::FakePlatform p;
  std::string text;
  for (std::size_t i = 0; i < kTidyDrop.size(); ++i) {
    text += kTidyDrop[i];
    if (i + 1 < kTidyDrop.size()) text += "\n";
  }
  p.WriteFile("dorinfo1.def", text);

  kit::GetDorinfo("1", "");

  EXPECT_EQ(Kit.Location, "Springfield");
  EXPECT_EQ(Kit.MinutesLeft, 45);
}

TEST(Dorinfo, DropDirectoryWithOrWithoutBackslashAndAnyNode) {
  for (const char* dir : {"NODES\\N2", "nodes\\n2\\"}) {
    SCOPED_TRACE(dir);
    fakes::FakePlatform p;
    p.WriteFile("nodes/n2/DORINFO1.DEF", DropFile(kTidyDrop));
    std::string before;
    platform::GetCurrentDir(before);

    kit::GetDorinfo("2", dir);

    EXPECT_EQ(Kit.UserName, "John Smith");
    std::string after;
    platform::GetCurrentDir(after);
    EXPECT_EQ(after, before);
  }
}

TEST(Dorinfo, ProvenPathEndsInExactlyOneBackslash) {
  fakes::FakePlatform p;
  p.WriteFile("doors/x", "");
  const std::string native = p.directory + "/doors";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\\"},
      {"doors", "doors\\"},
      {"doors\\", "doors\\"},
      {native, native + "\\"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(kit::ProvenPath(in), out) << in;
  }
}

TEST(Dorinfo, DirectoryThatCannotBeEnteredEndsWithCode6) {
  fakes::FakePlatform p;

  EXPECT_EQ(fakes::HaltCode([] { kit::GetDorinfo("1", "NO\\SUCH\\"); }), 6);

  EXPECT_NE(p.console.output.find("A Directory Change error has occured trying to locate\r\n"
                                  "NO\\SUCH\r\n"),
            std::string::npos)
      << p.console.output;
  EXPECT_FALSE(platform::Run().faulted);
}

TEST(Dorinfo, MissingFileEndsWithCode4AndSaysSoInTheDebugLog) {
  fakes::FakePlatform p;
  Kit.DebugLog = true;

  EXPECT_EQ(fakes::HaltCode([] { kit::GetDorinfo("1", ""); }), 4);

  std::string log = p.ReadFile("KQ_Debug.Log");
  EXPECT_NE(log.find("Searching For dorinfo1.def\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Could not find dorinfo1.def\r\n"), std::string::npos) << log;
}

TEST(Dorinfo, DebugLogFollowsTheSteps) {
  fakes::FakePlatform p;
  Kit.DebugLog = true;
  p.WriteFile("DORINFO1.DEF", DropFile(kTidyDrop));

  kit::GetDorinfo("1", "");

  std::string log = p.ReadFile("KQ_Debug.Log");
  std::size_t at = 0;
  for (const char* line : {"Searching For dorinfo1.def", "Reading Dorinfo",
                           "Assigning Online Message Name for RA 1.xx", "Message name = \r\n",
                           "GetDorinfo completed successfully!"}) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
  }
}

TEST(Dorinfo, FileThatCannotBeOpenedIsARunTimeFault) {
  fakes::FakePlatform p;
  p.WriteFile("DORINFO1.DEF/inside", "");

  EXPECT_EQ(fakes::HaltCode([] { kit::GetDorinfo("1", ""); }), platform::kAccessDenied);
  EXPECT_TRUE(platform::Run().faulted);
}

}  // namespace
