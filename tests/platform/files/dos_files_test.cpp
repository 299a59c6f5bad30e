#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/files/dos_path.h"
#include "platform/files/dos_path_linux.h"
#include "platform/files/files.h"
#include "platform/runtime.h"
#include "platform/files/text_file.h"
#include "tests/fakes/fakes.h"

namespace {

using platform::OpenMode;

TEST(DosPath, NamesDifferingInCaseAndSlashesFindTheFile) {
  fakes::FakePlatform p;
  p.WriteFile("Node1/DorInfo1.def", "x");
  for (const char* name : {"NODE1\\DORINFO1.DEF", "node1/dorinfo1.def", "Node1\\Dorinfo1.Def",
                           ".\\node1\\DORINFO1.DEF"}) {
    EXPECT_TRUE(platform::NativePath(name).ends_with("Node1/DorInfo1.def")) << name;
    EXPECT_TRUE(platform::FindFirst(name, 0x3F)) << name;
  }
  // A new file keeps the name as written in the directory that was found.
  EXPECT_EQ(platform::NativePath("node1\\VEXO.ON"), "Node1/VEXO.ON");
}

// A native path follows the same rules: the door adds backslashes to it and
// upper-cases it on the way (ShowFile, the switches).
TEST(DosPath, NativePathsTakeBackslashesAndAnyCase) {
  fakes::FakePlatform p;
  p.WriteFile("Node1/DorInfo1.def", "x");
  std::string upper = p.directory;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::string found = p.directory + "/Node1/DorInfo1.def";
  for (const std::string& name : {p.directory + "/node1\\dorinfo1.def", p.directory + "/Node1/DorInfo1.def",
                                  upper + "/NODE1/DORINFO1.DEF", upper + "\\node1\\Dorinfo1.Def"}) {
    EXPECT_EQ(platform::NativePath(name), found) << name;
  }
  EXPECT_EQ(platform::NativePath(upper + "/NODE1/NEW.TXT"), p.directory + "/Node1/NEW.TXT");
}

TEST(DosPath, DrivesMapThroughTheEnvironment) {
  fakes::FakePlatform p;
  p.WriteFile("bbs/Node2/x.txt", "x");
  p.environment.values["DOS_DRIVE_D"] = p.directory + "/bbs";
  EXPECT_EQ(platform::NativePath("D:\\NODE2\\X.TXT"), p.directory + "/bbs/Node2/x.txt");
  EXPECT_EQ(platform::NativePath("E:\\TMP"), "/tmp");  // an unset drive is the root
  EXPECT_EQ(platform::NativePath(p.directory + "/bbs"), p.directory + "/bbs");  // native
  EXPECT_EQ(platform::NativePath("\\tmp"), "/tmp");  // root of the current drive C
}

TEST(DosPath, CurrentDirectoryRoundTripsWithItsDrive) {
  fakes::FakePlatform p;
  p.WriteFile("sub/f", "x");
  std::string here;
  ASSERT_EQ(platform::GetCurrentDir(here), 0);
  ASSERT_EQ(platform::ChangeDir("SUB"), 0);
  EXPECT_TRUE(platform::FindFirst("F", 0x3F));
  ASSERT_EQ(platform::ChangeDir(here), 0);
  EXPECT_TRUE(platform::FindFirst("SUB", 0x3F));  // directories are found too
  EXPECT_NE(platform::ChangeDir("missing"), 0);
}

TEST(DosPath, Wildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"VEXO_SCR.A??", "vexo_scr.ans", true}, {"VEXO_SCR.A??", "VEXO_SCR.ASC", true},
      {"VEXO_SCR.A??", "VEXO_SCR.BAT", false}, {"*.*", "anything.txt", true},
      {"*.DAT", "VEXO_1.DAT", true},          {"VEXO_?.DAT", "VEXO_12.DAT", false},
      {"VEXO?.*", "VEXO.ON", true},            {"A?", "A", true},
      {"*", "noext", true},                    {"*", "has.ext", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  fakes::FakePlatform p;
  p.WriteFile("vexo_scr.ans", "x");
  EXPECT_TRUE(platform::FindFirst("VEXO_SCR.A??", 0x3F));
  EXPECT_FALSE(platform::FindFirst("VEXO_SCR.B??", 0x3F));
}

std::vector<std::string> ReadAll(const std::string& name) {
  platform::TextFile f;
  EXPECT_EQ(platform::OpenText(f, name, OpenMode::Read, 7), 0);  // small buffer: splits CR LF
  std::vector<std::string> lines;
  std::string line;
  while (platform::ReadLine(f, line)) lines.push_back(line);
  platform::CloseText(f);
  return lines;
}

TEST(TextFile, LineEndsCtrlZAndTheCut) {
  fakes::FakePlatform p;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"one\rtwo\r\r\nthree", {"one", "two", "", "three"}},
      {"a\r\nb\x1A" "hidden\r\n", {"a", "b"}},
      {"", {}},
      {std::string(300, 'x') + "\r\nnext", {std::string(255, 'x'), "next"}},
  };
  for (const Case& c : cases) {
    p.WriteFile("t.txt", c.bytes);
    EXPECT_EQ(ReadAll("T.TXT"), c.lines) << c.bytes;
  }
}

// Reads of every size, small and beyond what the platform reads ahead, give
// each byte once and in order; bytes added after the end was reached are
// read next, as from a file without a read-ahead.
TEST(DosFiles, ReadsOfAnySizeGiveEveryByteOnceAlsoWhatIsAddedLater) {
  fakes::FakePlatform p;
  std::string bytes;
  for (int n = 0; bytes.size() < 300 * 1024; ++n) bytes += std::to_string(n) + ",";
  p.WriteFile("BIG.DAT", bytes);

  platform::FileHandle h;
  ASSERT_EQ(platform::Open("BIG.DAT", OpenMode::Read, h), 0);
  std::string read;
  std::size_t sizes[] = {1, 4096, 7, 100 * 1024, 65536, 3, 200 * 1024};
  for (std::size_t i = 0; read.size() < bytes.size(); ++i) {
    std::string part(sizes[i % std::size(sizes)], '\0');
    std::size_t got = 0;
    ASSERT_EQ(platform::Read(h, part.data(), part.size(), got), 0);
    ASSERT_TRUE(got == part.size() || read.size() + got == bytes.size()) << "short read inside the file";
    read.append(part, 0, got);
  }
  EXPECT_EQ(read, bytes);

  platform::FileHandle more;
  ASSERT_EQ(platform::Open("BIG.DAT", OpenMode::Append, more), 0);
  ASSERT_EQ(platform::Write(more, "added", 5), 0);
  ASSERT_EQ(platform::Close(more), 0);
  char tail[16];
  std::size_t got = 0;
  ASSERT_EQ(platform::Read(h, tail, sizeof tail, got), 0);
  EXPECT_EQ(std::string(tail, got), "added");
  EXPECT_EQ(platform::Close(h), 0);
}

TEST(TextFile, WritesCrLfAndReportsAMissingFile) {
  fakes::FakePlatform p;
  platform::TextFile f;
  ASSERT_EQ(platform::OpenText(f, "OUT.TXT", OpenMode::Rewrite), 0);
  platform::WriteLine(f, "first");
  platform::WriteText(f, "sec");
  platform::WriteLine(f, "ond");
  platform::CloseText(f);
  EXPECT_EQ(p.ReadFile("OUT.TXT"), "first\r\nsecond\r\n");
  EXPECT_EQ(platform::OpenText(f, "NOPE.TXT", OpenMode::Read), platform::kFileNotFound);
  EXPECT_EQ(platform::OpenText(f, "NODIR\\NOPE.TXT", OpenMode::Read), platform::kPathNotFound);
}

TEST(TextFile, AFailedWriteIsRunTimeFault101NamingTheFile) {
  fakes::FakePlatform p;
  platform::TextFile f;
  ASSERT_EQ(platform::OpenText(f, "SMALL.TXT", OpenMode::Rewrite, 16), 0);
  // A disk with room for 20 bytes.
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 20;
  setrlimit(RLIMIT_FSIZE, &small);
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  int code = fakes::HaltCode([&] {
    platform::WriteLine(f, std::string(40, 'x'));
    platform::CloseText(f);
  });
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_EQ(code, 101);
  EXPECT_TRUE(platform::Run().faulted);
  EXPECT_NE(platform::Run().errorOffset, 0);
  EXPECT_EQ(platform::Run().faultFile, "SMALL.TXT");
  EXPECT_EQ(platform::Run().faultReason, "File too large");
}

// Whatever stands in a file's place that is not a file is refused at once,
// for reading and writing, with the reason: a FIFO would hold the open.
TEST(DosFiles, OnlyRegularFilesOpenAndNothingWaits) {
  fakes::FakePlatform p;
  ASSERT_EQ(mkfifo("PIPE.CFG", 0644), 0);
  ASSERT_EQ(mkdir("DIR.CFG", 0755), 0);
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {{"pipe.cfg", "is a FIFO, not a file"}, {"dir.cfg", "is a directory, not a file"}};
  for (const Case& c : cases) {
    for (OpenMode mode : {OpenMode::Read, OpenMode::Rewrite, OpenMode::Append}) {
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(static_cast<int>(mode)));
      platform::FileHandle h = -1;
      EXPECT_EQ(platform::Open(c.name, mode, h), platform::kAccessDenied);
      EXPECT_EQ(h, -1);
      EXPECT_EQ(platform::LastFileFailure().reason, c.reason);
      EXPECT_EQ(platform::LastFileFailure().name, std::string(c.name).substr(0, 3) == "pip" ? "PIPE.CFG" : "DIR.CFG");
    }
  }
  EXPECT_EQ(platform::KindOf("PIPE.CFG"), platform::EntryKind::Other);
  platform::FileHandle h = -1;
  p.WriteFile("REAL.CFG", "x");
  ASSERT_EQ(platform::Open("REAL.CFG", OpenMode::Read, h), 0);
  EXPECT_TRUE(platform::LastFileFailure().name.empty());
  platform::Close(h);
}

// A save's new file: beside the file a link names, with that file's mode.
TEST(DosFiles, ANewFileBesideAnOldOneTakesItsPlaceAsTheOldOneWas) {
  fakes::FakePlatform p;
  p.WriteFile("text/Msg.Ans", "old");
  ASSERT_EQ(chmod("text/Msg.Ans", 0444), 0);
  ASSERT_EQ(symlink("text/Msg.Ans", "LINK.ANS"), 0);

  std::string target, temporary;
  platform::FileHandle h = -1;
  ASSERT_EQ(platform::CreateBeside("link.ans", target, h, temporary), 0);
  EXPECT_EQ(target, "text/Msg.Ans");
  EXPECT_EQ(temporary.rfind("text/Msg.Ans.", 0), 0u) << temporary;
  ASSERT_EQ(platform::Write(h, "new", 3), 0);
  ASSERT_EQ(platform::Close(h), 0);
  ASSERT_EQ(platform::Rename(temporary, target), 0);

  EXPECT_EQ(p.ReadFile("LINK.ANS"), "new");
  struct stat st;
  ASSERT_EQ(lstat("LINK.ANS", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat("text/Msg.Ans", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

}  // namespace
