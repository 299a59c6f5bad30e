// A node set up with Linux paths: the drop-file directory, the message files
// and the activity log named by absolute native paths, as written by the
// sysop in any case and with backslashes, reach the files that are there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Where the node's files are, as the sysop writes them.
struct Spelling {
  std::string drop, ans, asc, avt, log;
};

TEST(NativePaths, DropFileMessageFilesAndLogInAnyCase) {
  struct Case {
    const char* name;
    Spelling (*spell)(const std::string& root);
    const char* dropFile;  // as it lies on the disk
  } cases[] = {
      {"as on the disk",
       [](const std::string& r) {
         return Spelling{r + "/srv/bbs/node1", r + "/srv/bbs/txt/vexomsg.ans", r + "/srv/bbs/txt/vexomsg.asc",
                         r + "/srv/bbs/txt/vexomsg.avt", r + "/srv/bbs/logs/vexo.log"};
       },
       "dorinfo1.def"},
      {"upper-cased, the whole path",
       [](const std::string& r) {
         return Spelling{Upper(r + "/srv/bbs/node1/"), Upper(r + "/srv/bbs/txt/vexomsg.ans"),
                         Upper(r + "/srv/bbs/txt/vexomsg.asc"), Upper(r + "/srv/bbs/txt/vexomsg.avt"),
                         Upper(r + "/srv/bbs/logs/vexo.log")};
       },
       "dorinfo1.def"},
      {"mixed case with backslashes",
       [](const std::string& r) {
         return Spelling{r + "/Srv\\Bbs\\Node1\\", r + "\\SRV\\bbs\\Txt\\VexoMsg.Ans", r + "/Srv/BBS/txt\\VEXOMSG.asc",
                         r + "/srv/Bbs/TXT/vexomsg.AVT", r + "/Srv/Bbs/Logs/Vexo.Log"};
       },
       "Dorinfo1.Def"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    const std::string text = node.dir + "/srv/bbs/txt";
    node.Write(std::string("srv/bbs/node1/") + c.dropFile,
               TestDorinfo());
    for (const char* name : {"vexomsg.ans", "vexomsg.asc", "vexomsg.avt"})
      node.Write(std::string("srv/bbs/txt/") + name, "old\r\n");
    node.Write("srv/bbs/logs/vexo.log", "");
    Spelling at = c.spell(node.dir);
    node.Write("door/VEXO.CFG", TestConfig({{4, at.drop}, {5, at.ans}, {6, at.asc}, {7, at.avt}}));
    DoorOptions o;
    o.directory = node.dir + "/door";
    o.args = {"VEXO.CFG", "/L" + at.log};
    o.keys = " Ehello from a native path\r\rYRQ";

    DoorRun run = integration::RunDoor(o);

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("ShowFile Error"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" says:"), std::string::npos) << "the message was read: " << run.output;
    for (const char* name : {"vexomsg.ans", "vexomsg.asc", "vexomsg.avt"})
      EXPECT_NE(node.Read(std::string("srv/bbs/txt/") + name).find("   hello from a native path"), std::string::npos)
          << name;
    std::size_t files = std::distance(std::filesystem::directory_iterator(text), std::filesystem::directory_iterator());
    EXPECT_EQ(files, 4u) << "a message file made under another spelling (the fourth is the save lock)";
    EXPECT_TRUE(std::filesystem::exists(text + "/VEXOMSG.LCK"));
    EXPECT_NE(node.Read("srv/bbs/logs/vexo.log").find("John Smith on-line."), std::string::npos);
  }
}

}  // namespace
}  // namespace integration
