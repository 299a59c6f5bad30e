#include "kit/io/helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fakes/fakes.h"

namespace {

std::string S(std::string_view v) { return std::string(v); }

TEST(Helpers, ProperName) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"JOHN SMITH-JONES", "John Smith-Jones"},
      {"o'BRIEN", "O'brien"},
      {"mary  ann", "Mary  Ann"},
      {"", ""},
      {"jean-luc", "Jean-Luc"},
      {"-abc", "-Abc"},
      {"1ST PLACE", "1st Place"},
      {"J\x9aRGEN \x81LI", "J\x9argen \x81li"},  // accented letters are left alone
  };
  for (const Case& c : cases) EXPECT_EQ(S(kit::ProperName(c.in)), c.out) << c.in;
}

TEST(Helpers, UpperTextTouchesOnlyAtoZ) {
  EXPECT_EQ(S(kit::UpperText("/noca")), "/NOCA");
  EXPECT_EQ(S(kit::UpperText("c:\\bbs\\sys-1.log")), "C:\\BBS\\SYS-1.LOG");
  EXPECT_EQ(S(kit::UpperText("\x81\x84{}09 ~")), "\x81\x84{}09 ~");
}

TEST(Helpers, FileExists) {
  fakes::FakePlatform fake;
  fake.WriteFile("DORINFO1.DEF", "x");
  fake.WriteFile("node2/vexolang.2", "x");
  std::string longName(79, 'L');
  fake.WriteFile(longName, "x");

  struct Case {
    std::string name;
    bool exists;
  } cases[] = {
      {"DORINFO1.DEF", true},
      {"dorinfo1.def", true},  // names differ only in case
      {"Dorinfo1.Def", true},
      {"DORINFO?.DEF", true},
      {"*.DEF", true},
      {"*.*", true},
      {"DORINFO2.DEF", false},
      {"*.ASC", false},
      {"", false},
      {"NODE2", true},  // a directory counts
      {"node2\\VEXOLANG.2", true},
      {"node2\\VEXOLANG.3", false},
      {longName, true},
      // The whole name is looked for, however long: a BBS's deep node
      // folders make long paths.
      {longName + "XYZ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kit::FileExists(c.name), c.exists) << c.name;
}

}  // namespace
