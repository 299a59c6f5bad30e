// A disk that fills up while the message is saved. The save must end as a
// disk write fault with its report, and the message files a BBS shows must
// each be a whole message: the kinds written before the failing one are the
// new message, the failing one and the rest the old.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace {

using integration::CrLf;
using integration::DoorOptions;
using integration::DoorRun;
using integration::Node;

const char* const kMessageFiles[] = {"MSG.ANS", "MSG.ASC", "MSG.AVT"};
const std::string kLine(60, 'x');
// Three lines of 60: the plain file comes to 582 bytes, the AVATAR file to
// 616 and the ANSI file to 688.
const std::string kKeys = " E" + kLine + "\r" + kLine + "\r" + kLine + "\r\rYQ";

void WriteIn(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

std::string ReadIn(const std::string& dir, const std::string& name) {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ExistsIn(const std::string& dir, const std::string& name) { return access((dir + "/" + name).c_str(), F_OK) == 0; }

std::string Config(const std::string& ansiFile) {
  return CrLf({"Test Sysop", "The Test BBS", "0", ".", ansiFile, "MSG.ASC", "MSG.AVT", "1", "the footer text", "5",
               "10", "11", "14", "15", "15", "1", "9", "1", "10", "14"});
}

void WriteNode(const std::string& dir, const std::string& ansiFile) {
  WriteIn(dir, "VEXO.CFG", Config(ansiFile));
  WriteIn(dir, "DORINFO1.DEF", CrLf({"THE TEST BBS", "Test", "Sysop", "COM0", "38400 BAUD,N,8,1", " 0", "JOHN",
                                           "SMITH", "Springfield", "1", "100", "100"}));
  for (const char* name : kMessageFiles) WriteIn(dir, name, CrLf({"old message of " + std::string(name)}));
}

DoorRun Save(const std::string& dir, long fileSizeLimit) {
  DoorOptions o;
  o.directory = dir;
  o.args = {"VEXO.CFG"};
  o.keys = kKeys;
  o.fileSizeLimit = fileSizeLimit;
  return integration::RunDoor(o);
}

// On a disk with no room left the error log may not fit either; that is
// not reported further.
void ExpectFaultReport(const DoorRun& run, const std::string& dir, bool errorLogFits = true) {
  EXPECT_EQ(run.exitCode, 101) << run.output;
  EXPECT_NE(run.output.find("Run-time error occurred\r\nExitcode = 101\r\nAddress of error:"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Normal Program Termination"), std::string::npos);
  if (errorLogFits) {
    EXPECT_NE(ReadIn(dir, "VEXO_ERR.LOG").find("Exitcode: 101"), std::string::npos);
  }
  for (const char* name : kMessageFiles)
    EXPECT_FALSE(ExistsIn(dir, std::string(name) + ".$$$")) << name;
}

TEST(FullDisk, AFileSizeLimitEndsTheSaveAsAWriteFaultAndKeepsWholeFiles) {
  struct Case {
    const char* name;
    std::string ansiFile;
    long limit;
    bool plainIsNew;  // the plain file is written before the one that fails
  } cases[] = {{"the first kind fails", "MSG.ANS", 637, false},
               {"the last kind fails", "NONE", 597, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    WriteNode(node.dir, c.ansiFile);
    DoorRun run = Save(node.dir, c.limit);

    ExpectFaultReport(run, node.dir);
    EXPECT_EQ(node.Read("MSG.ANS"), CrLf({"old message of MSG.ANS"}));
    EXPECT_EQ(node.Read("MSG.AVT"), CrLf({"old message of MSG.AVT"}));
    std::string plain = node.Read("MSG.ASC");
    if (c.plainIsNew) {
      EXPECT_EQ(plain.size(), 582u);
      EXPECT_TRUE(plain.ends_with("the footer text\r\n")) << plain;
    } else {
      EXPECT_EQ(plain, CrLf({"old message of MSG.ASC"}));
    }

    // A faulted run leaves its marker behind, dead: the next start shows it
    // once and clears it, and the one after that has the door.
    EXPECT_TRUE(node.Exists("VEXO.ON"));
    EXPECT_EQ(Save(node.dir, 0).exitCode, 14);
    EXPECT_FALSE(node.Exists("VEXO.ON"));
    DoorRun after = Save(node.dir, 0);
    EXPECT_EQ(after.exitCode, 0) << after.output;
    EXPECT_EQ(node.Read("MSG.ASC").size(), 582u);
  }
}

// A real filesystem that runs out of room, where the limit is the disk's and
// not the process's: only the marker and the work file still fit.
TEST(FullDisk, AFullFilesystemEndsTheSaveAsAWriteFault) {
  Node node;
  std::string disk = node.Path("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small tmpfs";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};

  WriteNode(disk, "MSG.ANS");
  int filler = open((disk + "/FILLER").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(filler, 0);
  std::vector<char> page(4096, 'f');
  off_t size = 0;
  while (write(filler, page.data(), page.size()) == static_cast<ssize_t>(page.size())) size += 4096;
  ASSERT_EQ(ftruncate(filler, size - 2 * 4096), 0);
  close(filler);

  DoorRun run = Save(disk, 0);

  ExpectFaultReport(run, disk, false);
  for (const char* name : kMessageFiles)
    EXPECT_EQ(ReadIn(disk, name), CrLf({"old message of " + std::string(name)})) << name;
}

}  // namespace
