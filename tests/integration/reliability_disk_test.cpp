// A disk that fills up while the message is saved. The save must end as a
// disk write fault with its report naming the file, and the message files a
// BBS shows must all still hold the old message: the three are replaced
// together, only once all three are written.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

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

std::string Config(const std::string& ansiFile) {
  return TestConfig({{5, ansiFile}});
}

void WriteNode(const std::string& dir, const std::string& ansiFile) {
  WriteIn(dir, "VEXO.CFG", Config(ansiFile));
  WriteIn(dir, "DORINFO1.DEF", TestDorinfo());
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
  EXPECT_NE(run.output.find("MSG."), std::string::npos) << "the report names the file";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with("MSG.") && name.size() > 7) << "a new file left beside an old one: " << name;
  }
}

TEST(FullDisk, AFileSizeLimitEndsTheSaveAsAWriteFaultAndKeepsTheOldMessage) {
  struct Case {
    const char* name;
    std::string ansiFile;
    long limit;
  } cases[] = {{"the first kind fails", "MSG.ANS", 637}, {"the last kind fails", "NONE", 597}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    WriteNode(node.dir, c.ansiFile);
    DoorRun run = Save(node.dir, c.limit);

    ExpectFaultReport(run, node.dir);
    for (const char* name : kMessageFiles)
      EXPECT_EQ(node.Read(name), CrLf({"old message of " + std::string(name)})) << name;

    // A faulted run leaves its marker behind, dead: the next start takes the
    // door over and saves.
    EXPECT_TRUE(node.Exists("VEXO.ON"));
    DoorRun after = Save(node.dir, 0);
    EXPECT_EQ(after.exitCode, 0) << after.output;
    EXPECT_EQ(node.Read("MSG.ASC").size(), 582u);
    EXPECT_FALSE(node.Exists("VEXO.ON"));
  }
}

// A real filesystem that runs out of room, where the limit is the disk's and
// not the process's: only the marker and the work file still fit.
TEST(FullDisk, AFullFilesystemEndsTheSaveAsAWriteFault) {
  Node node;
  std::string disk = node.Path("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs (needs root): " << std::strerror(errno);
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
}  // namespace integration
