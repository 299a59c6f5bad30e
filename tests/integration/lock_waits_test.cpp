// Waits for the locks that nodes share, bounded by progress: many doors
// saving into one text folder at once all get their turn, a door waiting
// behind doors that keep saving never fails, and a lock held by something
// that lets nobody in ends the call within the bound, with the old message
// kept and the reason where the sysop looks.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/ftn/packet.h"
#include "tests/integration/door_runner.h"

namespace integration {
namespace {

namespace fs = std::filesystem;

const char* const kMessageFiles[] = {"VEXOMSG.ANS", "VEXOMSG.ASC", "VEXOMSG.AVT"};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Nodes of one BBS, each with its own door directory and marker, saving into
// one text folder and, on the network, into one outbound.
struct Bbs {
  Node root;
  std::string text = root.Path("text");
  std::string out = root.Path("out");

  Bbs() {
    fs::create_directories(text);
    fs::create_directories(out);
    fs::create_directories(root.Path("in"));
  }

  std::string NodeDir(int n, bool network) {
    std::string dir = "N" + std::to_string(n);
    root.Write(dir + "/VEXO.CFG", TestConfig({{5, text + "/VEXOMSG.ANS"},
                                              {6, text + "/VEXOMSG.ASC"},
                                              {7, text + "/VEXOMSG.AVT"}}));
    root.Write(dir + "/DORINFO1.DEF", TestDorinfo({{4, "COM1"}, {7, "CALLER" + std::to_string(n)}}));
    if (network)
      root.Write(dir + "/VEXONET.CFG", CrLf({"Address 1:103/705", "Uplink 1:103/1", "Outbound " + out,
                                             "Inbound " + root.Path("in"), "Password secret"}));
    return root.Path(dir);
  }

  std::string Shown() const {
    std::string ansi = MessageLine(root.Read("text/VEXOMSG.ANS"));
    for (const char* name : kMessageFiles)
      if (MessageLine(root.Read(std::string("text/") + name)) != ansi) return "(the three files disagree)";
    return ansi;
  }

  // What is in the text folder besides the message files and the locks.
  std::vector<std::string> LeftOver() const {
    std::set<std::string> kept = {"VEXOMSG.ANS", "VEXOMSG.ASC", "VEXOMSG.AVT", "VEXOMSG.LCK", "VEXOMSG.QUE"};
    std::vector<std::string> extra;
    for (const auto& entry : fs::directory_iterator(text))
      if (!kept.count(entry.path().filename().string())) extra.push_back(entry.path().filename().string());
    return extra;
  }
};

// A whole call on a line: title, Enter, the lines, Yes, and each further
// message the same way, then Quit. The keys go ahead of the door, as a
// caller's typing does.
std::string CallKeys(const std::vector<std::string>& messages) {
  std::string keys = " ";
  for (const std::string& m : messages) keys += "E" + m + "\r\rY";
  return keys + "Q";
}

DoorOptions CallIn(const std::string& dir, const CallerLine& caller,
                   std::vector<std::string> args = {"VEXO.CFG"}) {
  DoorOptions o;
  o.directory = dir;
  o.args = std::move(args);
  o.env["FOSSIL_COM1"] = "raw:3";
  o.callerFd = caller.doorEnd;
  return o;
}

struct Call {
  std::unique_ptr<CallerLine> caller = std::make_unique<CallerLine>();
  DoorProcess door;
  DoorRun run;
};

void Drain(Call& c) {
  char buffer[4096];
  ssize_t got;
  while ((got = read(c.caller->fd, buffer, sizeof buffer)) > 0) c.caller->seen.append(buffer, static_cast<std::size_t>(got));
}

TEST(LockWaits, TwoHundredCallsSavingAtOnceAllSaveAndTheFilesAgree) {
  Bbs bbs;
  const int kDoors = 200;
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<Call> calls(kDoors);
  for (int i = 0; i < kDoors; ++i) {
    DoorOptions o = CallIn(bbs.NodeDir(i + 1, true), *calls[i].caller);
    o.gateFd = gate[0];
    o.timeoutSeconds = 120;
    calls[i].door = integration::StartDoor(o);
    calls[i].caller->Type(CallKeys({"message of caller " + std::to_string(i + 1)}));
  }
  std::string bytes(kDoors, 'g');
  ASSERT_EQ(write(gate[1], bytes.data(), bytes.size()), kDoors);
  close(gate[0]);
  close(gate[1]);

  int failed = 0;
  for (int i = 0; i < kDoors; ++i) {
    Call& c = calls[i];
    c.run = integration::FinishDoor(c.door, 120);
    fcntl(c.caller->fd, F_SETFL, O_NONBLOCK);
    Drain(c);
    // The Quit typed ahead cuts the menu short: its goodbye shows the call
    // went back to the menu.
    std::size_t saved = c.caller->seen.find("Message Saved.");
    bool backAtMenu = saved != std::string::npos && c.caller->seen.find("Returning you to", saved) != std::string::npos;
    if (c.run.exitCode != 0 || !backAtMenu) {
      ++failed;
      ADD_FAILURE() << "call " << i + 1 << " ended with " << c.run.exitCode << ": " << c.caller->seen;
    }
    // Its own history holds its message, sent.
    std::string history = bbs.root.Read("N" + std::to_string(i + 1) + "/VEXOHIST.DAT");
    EXPECT_EQ(Count(history, "Line message of caller " + std::to_string(i + 1) + "\r\n"), 1u) << i + 1;
    EXPECT_EQ(history.find("Pending"), std::string::npos) << "call " << i + 1 << " was never sent";
  }
  EXPECT_EQ(failed, 0);

  std::string shown = bbs.Shown();
  EXPECT_EQ(shown.rfind("   message of caller ", 0), 0u) << shown;
  EXPECT_TRUE(bbs.LeftOver().empty()) << bbs.LeftOver().front();

  // Every message went out once, in the one packet for the uplink.
  kit::ftn::Packet packet;
  std::string why;
  ASSERT_TRUE(kit::ftn::ReadPacket(bbs.root.Read("out/00670001.out"), packet, why)) << why;
  std::map<std::string, int> sent;
  for (const auto& m : packet.messages) ++sent[m.subject];
  EXPECT_EQ(sent.size(), static_cast<std::size_t>(kDoors));
  for (const auto& [subject, times] : sent) EXPECT_EQ(times, 1) << subject;
  EXPECT_FALSE(fs::exists(bbs.out + "/00670001.bsy"));
}

// Doors that keep saving hold the lock in turn for as long as they like; the
// one waiting behind them waits on and saves.
TEST(LockWaits, ADoorWaitingBehindDoorsThatKeepSavingNeverFails) {
  Bbs bbs;
  const int kOthers = 20, kEach = 25;
  std::vector<Call> calls(kOthers + 1);
  for (int i = 0; i <= kOthers; ++i) {
    std::vector<std::string> messages;
    for (int m = 0; m < (i == kOthers ? 3 : kEach); ++m)
      messages.push_back("caller " + std::to_string(i + 1) + " message " + std::to_string(m + 1));
    DoorOptions o = CallIn(bbs.NodeDir(i + 1, false), *calls[i].caller);
    o.timeoutSeconds = 120;
    calls[i].door = integration::StartDoor(o);
    calls[i].caller->Type(CallKeys(messages));
  }
  for (int i = 0; i <= kOthers; ++i) {
    Call& c = calls[i];
    c.run = integration::FinishDoor(c.door, 120);
    fcntl(c.caller->fd, F_SETFL, O_NONBLOCK);
    Drain(c);
    EXPECT_EQ(c.run.exitCode, 0) << "call " << i + 1 << ": " << c.run.output;
    EXPECT_EQ(Count(c.caller->seen, "Message Saved."), i == kOthers ? 3u : static_cast<std::size_t>(kEach))
        << "call " << i + 1;
  }
  EXPECT_NE(bbs.Shown(), "(the three files disagree)");
}

// Another process holds a lock and lets nobody in: the call ends within the
// bound with the old message kept, and says why in VEXO_ERR.LOG and the
// activity log; a holder that lets go in time lets the save through.
struct HeldLock {
  const char* what;
  const char* lock;  // in the text folder, else in the door's directory
  bool inText;
  bool release;
  int exitCode;
  // The bound the door is given (0: its own, five seconds).
  int stallMs;
};

// A gtest name from a case's words.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.what; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

// Each case a call of its own, so that the waits for the bound run side by
// side.
struct HeldLocks : ::testing::TestWithParam<HeldLock> {};

TEST_P(HeldLocks, AHeldLockOfEachKindEndsTheCallWithinTheBoundOrLetsTheSaveThrough) {
  const HeldLock& c = GetParam();
  Bbs bbs;
  std::string dir = bbs.NodeDir(1, true);
  for (const char* name : kMessageFiles) bbs.root.Write(std::string("text/") + name, CrLf({"", "", "", "", "", "", "", "   old"}));
  std::string lockPath = (c.inText ? bbs.text : dir) + "/" + c.lock;
  int held = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  CallerLine caller;
  DoorOptions o = CallIn(dir, caller, {"VEXO.CFG", "/LVEXO.LOG"});
  if (c.stallMs) o.env["KQ_LOCK_STALL"] = std::to_string(c.stallMs);
  DoorProcess door = integration::StartDoor(o);
  caller.Type(CallKeys({"the new one"}));
  ASSERT_TRUE(integration::AwaitCaller(door, caller, "Saving Message ...", 10)) << caller.seen;
  auto told = std::chrono::steady_clock::now();
  if (c.release) {
    usleep(1500 * 1000);
    close(held);
  }
  DoorRun run = integration::FinishDoor(door, 20);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - told).count();
  if (!c.release) close(held);

  EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
  std::string log = bbs.root.Read("N1/VEXO.LOG");
  std::string history = bbs.root.Read("N1/VEXOHIST.DAT");
  if (c.exitCode == 6) {
    double bound = c.stallMs / 1000.0;
    EXPECT_GT(took, bound * 0.9) << "the bound is kept";
    EXPECT_LT(took, bound * 1.8) << "one bound for the whole call";
    EXPECT_EQ(bbs.Shown(), "   old");
    EXPECT_EQ(history.find("the new one"), std::string::npos);
    EXPECT_EQ(log.find("entered a new message"), std::string::npos) << log;
    std::string reason = std::string(c.lock) + ": locked by another process";
    EXPECT_NE(log.find(reason), std::string::npos) << log;
    EXPECT_NE(bbs.root.Read("N1/VEXO_ERR.LOG").find(reason), std::string::npos);
  } else {
    EXPECT_EQ(bbs.Shown(), "   the new one");
    EXPECT_NE(history.find("Line the new one"), std::string::npos);
    EXPECT_NE(log.find("entered a new message"), std::string::npos) << log;
  }
  EXPECT_TRUE(bbs.LeftOver().empty()) << bbs.LeftOver().front();
}

INSTANTIATE_TEST_SUITE_P(LockWaits, HeldLocks,
                         ::testing::Values(HeldLock{"the save lock, held for good", "VEXOMSG.LCK", true, false, 6, 2000},
                                           HeldLock{"the history lock, held for good", "VEXOHIST.LCK", false, false, 6, 2000},
                                           HeldLock{"the save lock, let go of", "VEXOMSG.LCK", true, true, 0, 0},
                                           HeldLock{"the history lock, let go of", "VEXOHIST.LCK", false, true, 0, 0}),
                         CaseName<HeldLock>);

// A busy flag for the uplink that its maker left (the process is gone) or
// that has not changed for hours is removed with a line in VEXONET.LOG, and
// the message goes out; a live mailer's flag stays, and the message waits.
struct BusyFlag {
  const char* what;
  bool makerGone;  // else the maker is this test, which runs on
  bool withHost;
  bool old;
  bool removed;
  const char* logged;
};

struct BusyFlags : ::testing::TestWithParam<BusyFlag> {};

TEST_P(BusyFlags, AStaleBusyFlagIsRemovedAndTheExportGoesOn) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const BusyFlag& c = GetParam();
  pid_t maker = getpid();
  if (c.makerGone) {
    maker = fork();
    if (maker == 0) _exit(0);
    waitpid(maker, nullptr, 0);
  }
  const std::string text = std::to_string(maker) + "\n" + (c.withHost ? std::string(host) + "\n" : "");
  Bbs bbs;
  std::string dir = bbs.NodeDir(1, true);
  std::string flag = bbs.out + "/00670001.bsy";
  bbs.root.Write("out/00670001.bsy", text);
  if (c.old) {
    struct timespec times[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, flag.c_str(), times, 0), 0);
  }
  CallerLine caller;
  DoorOptions o = CallIn(dir, caller);
  // A live mailer's flag is waited for the whole bound; the wait is the
  // held locks' test's.
  o.env["KQ_LOCK_STALL"] = "500";
  DoorProcess door = integration::StartDoor(o);
  caller.Type(CallKeys({"past the flag"}));
  DoorRun run = integration::FinishDoor(door, 20);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::string log = bbs.root.Read("N1/VEXONET.LOG");
  EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  std::string history = bbs.root.Read("N1/VEXOHIST.DAT");
  if (c.removed) {
    EXPECT_FALSE(fs::exists(flag));
    EXPECT_EQ(history.find("Pending"), std::string::npos);
    kit::ftn::Packet packet;
    std::string why;
    ASSERT_TRUE(kit::ftn::ReadPacket(bbs.root.Read("out/00670001.out"), packet, why)) << why;
    EXPECT_EQ(packet.messages.size(), 1u);
  } else {
    EXPECT_EQ(bbs.root.Read("out/00670001.bsy"), text) << "a live mailer's flag stays as it was";
    EXPECT_NE(history.find("Pending"), std::string::npos);
    EXPECT_FALSE(fs::exists(bbs.out + "/00670001.out"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    LockWaits, BusyFlags,
    ::testing::Values(BusyFlag{"its maker gone", true, true, false, true, "which no longer runs: removed."},
                      BusyFlag{"its maker gone, a mailer's flag without a host", true, false, false, true,
                               "which no longer runs: removed."},
                      BusyFlag{"two hours old", false, true, true, true, "s old: removed."},
                      BusyFlag{"a live mailer's", false, true, false, false, "the mailer is busy"}),
    CaseName<BusyFlag>);

// The door's in-use lock held by a process that puts up no marker: the
// caller is still told the door is taken, within 3 s, and nothing changes.
TEST(LockWaits, ARefusedCallerIsToldWithinThreeSecondsEvenWithoutAMarker) {
  Bbs bbs;
  std::string dir = bbs.NodeDir(1, false);
  int held = open((dir + "/VEXO.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  CallerLine caller;
  DoorOptions o = CallIn(dir, caller);
  auto start = std::chrono::steady_clock::now();
  DoorProcess door = integration::StartDoor(o);
  EXPECT_TRUE(integration::AwaitCaller(door, caller, "is currently being played on another node.", 5)) << caller.seen;
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DoorRun run = integration::FinishDoor(door, 10);
  close(held);
  EXPECT_EQ(run.exitCode, 14) << run.output;
  EXPECT_LT(took, 3.0);
  EXPECT_FALSE(fs::exists(dir + "/VEXO.ON"));
}

}  // namespace
}  // namespace integration
