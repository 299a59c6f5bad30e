// A save, a toss or a removal killed at any step, on a door on the network:
// strace kills it at the n-th call of one kind, n = 1, 2, ... until a run gets
// through (or makes that call fail with EIO or ENOSPC), and after each the next call and the next toss find every
// message sent once (never twice, never not at all), the current message in
// the three files exactly when it is the history's newest, the seen list
// holding every tossed message of the history, and no file a killed run
// wrote beside another left.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kit/ftn/packet.h"
#include "tests/integration/door_runner.h"

namespace integration {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string id, first;
  bool local = false, pending = false;
};

// The history's entries, oldest first: only what the checks need of them.
std::vector<Entry> History(const std::string& text) {
  std::vector<Entry> entries;
  std::istringstream in(text);
  std::string line;
  bool firstLine = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "Message") {
      entries.emplace_back();
      firstLine = true;
    } else if (entries.empty()) {
      continue;
    } else if (line.rfind("Id ", 0) == 0) {
      entries.back().id = line.substr(3);
    } else if (line == "Local") {
      entries.back().local = true;
    } else if (line == "Pending") {
      entries.back().pending = true;
    } else if (line.rfind("Line ", 0) == 0 && firstLine) {
      entries.back().first = line.substr(5);
      firstLine = false;
    }
  }
  return entries;
}

struct NetNode {
  Node node;
  int tossed = 0;

  NetNode() {
    node.Write("VEXO.CFG", TestConfig());
    node.Write("DORINFO1.DEF", TestDorinfo());
    node.Write("VEXONET.CFG", CrLf({"Address 1:103/705", "Uplink 1:103/1", "Outbound " + node.Path("out"),
                                    "Inbound " + node.Path("in"), "Password secret"}));
    fs::create_directories(node.Path("out"));
    fs::create_directories(node.Path("in"));
  }

  DoorOptions Call(const std::string& keys) const {
    DoorOptions o;
    o.directory = node.dir;
    o.args = {"VEXO.CFG"};
    o.keys = keys;
    return o;
  }
  DoorOptions Command(const std::string& mode) const {
    DoorOptions o;
    o.directory = node.dir;
    o.args = {mode};
    return o;
  }

  // A packet from another BBS with one new message, in the inbound.
  void Arrives(const std::string& text) {
    kit::ftn::Packet p;
    kit::ftn::ParseAddress("1:103/1", p.header.from);
    kit::ftn::ParseAddress("1:103/705", p.header.to);
    p.header.password = "secret";
    kit::ftn::PackedMessage& m = p.messages.emplace_back();
    m.fromName = "Anna Lind";
    m.toName = "All";
    m.dateTime = "21 Dec 26  10:00:00";
    char id[16];
    std::snprintf(id, sizeof id, "%08x", ++tossed + 0x100);
    m.text = "AREA:VEXO\r\x01MSGID: 1:103/1 " + std::string(id) + "\r" + text + "\r--- x\r * Origin: The Birch Board (1:103/1)\r";
    node.Write("in/p" + std::string(id) + ".pkt", kit::ftn::WritePacket(p));
  }

  // Everything the checks ask, in one place; empty when all holds.
  std::string Faults() const {
    std::string faults;
    std::vector<Entry> history = History(node.Exists("VEXOHIST.DAT") ? node.Read("VEXOHIST.DAT") : "");

    std::string shown = node.Exists("MSG.ASC") ? MessageLine(node.Read("MSG.ASC")) : "(none)";
    for (const char* f : {"MSG.ANS", "MSG.AVT"})
      if ((node.Exists(f) ? MessageLine(node.Read(f)) : "(none)") != shown) faults += "the three files disagree; ";
    std::string newest = history.empty() ? "(none)" : "   " + history.back().first;
    if (shown != newest) faults += "shown '" + shown + "' but the history's newest is '" + newest + "'; ";

    std::string seen = node.Exists("VEXOSEEN.DAT") ? node.Read("VEXOSEEN.DAT") : "";
    for (const Entry& e : history)
      if (!e.local && seen.find(e.id) == std::string::npos) faults += "tossed " + e.id + " is not in the seen list; ";

    std::map<std::string, int> sent;
    if (node.Exists("out/00670001.out")) {
      kit::ftn::Packet packet;
      std::string why;
      if (!kit::ftn::ReadPacket(node.Read("out/00670001.out"), packet, why)) faults += "the packet is broken; ";
      for (const auto& m : packet.messages) {
        std::size_t at = m.text.find("MSGID: ");
        if (at != std::string::npos) ++sent[m.text.substr(at + 7, m.text.find('\r', at) - at - 7)];
      }
    }
    for (const auto& [id, times] : sent)
      if (times > 1) faults += id + " sent " + std::to_string(times) + " times; ";
    for (const Entry& e : history) {
      if (!e.local) continue;
      if (e.pending && sent.count(e.id)) faults += e.id + " sent but still waiting; ";
      if (!e.pending && !sent.count(e.id)) faults += e.id + " never sent; ";
    }

    for (const std::string& dir : {node.dir, node.Path("out")})
      for (const auto& f : fs::directory_iterator(dir)) {
        std::string name = f.path().filename().string();
        bool temporary = name.rfind("VEXOHIST.DAT.", 0) == 0 || name.rfind("VEXOSEEN.DAT.", 0) == 0 ||
                         name.find(".out.") != std::string::npos || name == "VEXO_NET.DAT" ||
                         name == "VEXO_1.DAT" || name.find(".bsy") != std::string::npos ||
                         (name.rfind("MSG.", 0) == 0 && name.size() > 7);
        if (temporary) faults += name + " left; ";
      }
    return faults;
  }
};

bool StraceWorks() {
  return access("/usr/bin/strace", X_OK) == 0 &&
         std::system("/usr/bin/strace -qq -o /dev/null /bin/true 2>/dev/null") == 0;
}

// The job, the kind of call, and what befalls it there: a kill, or the call
// failing as a disk that fails or fills up would have it.
struct KilledStep : ::testing::TestWithParam<std::tuple<const char*, const char*, const char*>> {};

TEST_P(KilledStep, TheNextCallAndTheNextTossFindOneStepPerMessage) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is not installed or may not trace here: no kill at each step";
  const std::string job = std::get<0>(GetParam()), call = std::get<1>(GetParam()), fault = std::get<2>(GetParam());
  // The steps are taken in a few chains side by side, each on a node of its
  // own that carries what its earlier steps left, as one node would: a run
  // mostly waits, so the chains cost little more than one.
  const int kChains = 5;
  std::vector<NetNode> nodes(kChains);

  // Runs one door on every chain's node at once.
  auto OnEach = [&](const std::vector<DoorOptions>& options) {
    std::vector<DoorProcess> doors;
    for (const DoorOptions& o : options) doors.push_back(StartDoor(o));
    std::vector<DoorRun> runs;
    for (std::size_t i = 0; i < doors.size(); ++i) runs.push_back(FinishDoor(doors[i], options[i].timeoutSeconds));
    return runs;
  };

  // A history to work on: a message sent, one tossed in, one waiting.
  std::vector<DoorOptions> saves, firstTosses;
  for (NetNode& n : nodes) saves.push_back(n.Call(" Efirst of ours\r\rYQ"));
  for (const DoorRun& run : OnEach(saves)) ASSERT_EQ(run.exitCode, 0) << run.output;
  for (NetNode& n : nodes) {
    n.Arrives("first from afar");
    firstTosses.push_back(n.Command("--toss"));
  }
  for (const DoorRun& run : OnEach(firstTosses)) ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const NetNode& n : nodes) ASSERT_EQ(n.Faults(), "");

  // A kill at the n-th call ends the run, so the first run it spares has
  // been through every such call; a failed call may be one the door rides
  // over, so a failing disk is tried at each of the first 30 calls.
  const bool kill = fault == "signal=KILL";
  const int last = kill ? 80 : 30;
  int kills = 0;
  bool through = false;
  for (int first = 1; first <= last && !through; first += kChains) {
    std::vector<int> steps;
    for (int at = first; at < first + kChains && at <= last; ++at) steps.push_back(at);
    std::vector<DoorOptions> killing, removing;
    for (std::size_t c = 0; c < steps.size(); ++c) {
      NetNode& n = nodes[c];
      DoorOptions o;
      std::string tag = call + " " + std::to_string(steps[c]);
      if (job == "save") o = n.Call(" Esaved at " + tag + "\r\rYQ");
      if (job == "toss") {
        n.Arrives("tossed at " + tag);
        o = n.Command("--toss");
      }
      if (job == "remove") {
        // Something to take down each time.
        n.Arrives("to be taken down at " + tag);
        removing.push_back(n.Command("--toss"));
        o = n.Command("--remove");
      }
      o.args.insert(o.args.begin(), {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                     "inject=" + call + ":" + fault + ":when=" + std::to_string(steps[c]),
                                     VEXO_BINARY});
      o.binary = "/usr/bin/strace";
      killing.push_back(o);
    }
    for (const DoorRun& run : OnEach(removing)) ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<DoorRun> killed = OnEach(killing);

    std::vector<DoorOptions> nextCalls, tosses;
    for (std::size_t c = 0; c < steps.size(); ++c) nextCalls.push_back(nodes[c].Call(" Q"));
    std::vector<DoorRun> next = OnEach(nextCalls);
    std::vector<std::string> afterCall;
    for (std::size_t c = 0; c < steps.size(); ++c) {
      afterCall.push_back(nodes[c].Faults());
      tosses.push_back(nodes[c].Command("--toss"));
    }
    std::vector<DoorRun> toss = OnEach(tosses);

    for (std::size_t c = 0; c < steps.size(); ++c) {
      SCOPED_TRACE(job + " given " + fault + " at " + call + " " + std::to_string(steps[c]));
      ASSERT_FALSE(killed[c].timedOut);
      EXPECT_EQ(next[c].exitCode, 0) << next[c].output;
      EXPECT_EQ(afterCall[c], "") << "after the next call";
      EXPECT_EQ(toss[c].exitCode, 0) << toss[c].output;
      EXPECT_EQ(nodes[c].Faults(), "") << "after the next toss";
      if (killed[c].exitCode == 0 && kill) through = true;
      if (killed[c].exitCode != 0) ++kills;
    }
  }
  EXPECT_GT(kills, 0) << "no " << call << " whose " << fault << " ended the run";
}

std::string CaseName(const ::testing::TestParamInfo<KilledStep::ParamType>& info) {
  std::string name = std::string(std::get<0>(info.param)) + "_";
  for (const char* c = std::get<1>(info.param); *c; ++c)
    if (std::isalpha(static_cast<unsigned char>(*c))) name += *c;
  name += "_";
  for (const char* c = std::get<2>(info.param); *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

// A save writes its three files before it waits for the lock, under names
// that tell their maker: whatever run comes next erases those of a run of
// this host that is gone, and keeps those of one that runs (here the test
// itself) and those of another host's.
TEST(EarlyFiles, ADeadMakersGoALiveOnesStay) {
  NetNode n;
  ASSERT_EQ(RunDoor(n.Call(" Efirst of ours\r\rYQ")).exitCode, 0);
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  std::string host;
  for (const char* c = name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-') host += *c;
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string dead = "MSG.ASC.p" + std::to_string(gone) + "-" + host + ".dead01",
                    live = "MSG.ANS.p" + std::to_string(getpid()) + "-" + host + ".live01",
                    elsewhere = "MSG.AVT.p" + std::to_string(gone) + "-another-host.else01";

  for (const DoorOptions& run : {n.Call(" Q"), n.Command("--toss"), n.Call(" Esecond of ours\r\rYQ")}) {
    for (const std::string& f : {dead, live, elsewhere}) n.node.Write(f, "left beside\r\n");
    DoorRun r = RunDoor(run);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(n.node.Exists(dead)) << run.args.front();
    EXPECT_TRUE(n.node.Exists(live)) << run.args.front();
    EXPECT_TRUE(n.node.Exists(elsewhere)) << run.args.front();
  }
  fs::remove(n.node.Path(live));
  fs::remove(n.node.Path(elsewhere));
  EXPECT_EQ(n.Faults(), "");
  EXPECT_EQ(MessageLine(n.node.Read("MSG.ANS")), "   second of ours");
}

INSTANTIATE_TEST_SUITE_P(EveryJobAndStep, KilledStep,
                         ::testing::Combine(::testing::Values("save", "toss", "remove"),
                                            ::testing::Values("/^rename", "fsync", "unlink", "openat", "ftruncate", "flock"),
                                            ::testing::Values("signal=KILL")),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(FailingDisk, KilledStep,
                         ::testing::Combine(::testing::Values("save", "toss", "remove"),
                                            ::testing::Values("/^rename", "fsync", "write"),
                                            ::testing::Values("error=EIO", "error=ENOSPC")),
                         CaseName);

}  // namespace
}  // namespace integration
