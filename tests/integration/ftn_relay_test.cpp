// The relay between BBSes over FTN echomail, through real mailers: two door
// directories are two BBSes, each with its own binkd on a loopback port, B
// the uplink of A. A message saved in a call on one BBS is shown on the
// other after a poll and a toss; what was tossed once is not applied again;
// the sysop's removal brings the message before back. Bad packets end in the
// inbound's bad folder without touching the message.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/ftn/packet.h"
#include "tests/integration/door_runner.h"
#include "tests/integration/ftn_bbs.h"

namespace integration {
namespace {

namespace fs = std::filesystem;

const char* const kBinkd = "/usr/sbin/binkd";

// A mailer run as its server, ended by its id.
struct Server {
  pid_t pid = -1;
  explicit Server(const Bbs& bbs) {
    pid = fork();
    if (pid == 0) {
      execl(kBinkd, kBinkd, "-s", "-q", bbs.node.Path("binkd.cfg").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Server() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

// One session from a's mailer to b's: a's packets go, b's for a come.
DoorRun Poll(Bbs& from, const std::string& peer) {
  DoorOptions o;
  o.directory = from.node.dir;
  o.binary = kBinkd;
  o.args = {"-p", "-q", "-P", peer, from.node.Path("binkd.cfg")};
  o.timeoutSeconds = 30;
  return integration::RunDoor(o);
}

bool WaitForServer(int port) {
  for (int i = 0; i < 100; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (up) return true;
    usleep(50000);
  }
  return false;
}

TEST(FtnRelay, AMessageTravelsBothWaysThroughRealMailersAndTheSysopCanTakeOneDown) {
  if (access(kBinkd, X_OK) != 0) GTEST_SKIP() << "binkd is not installed (Debian package binkd): no relay test";

  Bbs a("The Lantern Room", "1:1/1", "1:1/2", "Secret1");
  Bbs b("The Birch Board", "1:1/2", "1:1/1", "Secret1");
  a.Mailer("1:1/2", b.port, "Secret1");
  b.Mailer("1:1/1", a.port, "Secret1");
  Server server(b);
  ASSERT_TRUE(WaitForServer(b.port)) << "binkd of B did not come up";

  // A caller on A; the packet waits in A's outbound for B.
  DoorRun saved = a.Save("ANNA", "LIND", "Hello from the Lantern Room");
  ASSERT_EQ(saved.exitCode, 0) << saved.output;
  ASSERT_TRUE(a.node.Exists("out/00010002.out"));
  EXPECT_FALSE(a.node.Exists("out/00010002.bsy"));
  std::string fromA = a.node.Read("out/00010002.out");

  DoorRun poll = Poll(a, "1:1/2");
  ASSERT_EQ(poll.exitCode, 0) << poll.output;
  EXPECT_FALSE(a.node.Exists("out/00010002.out"));
  std::vector<std::string> arrived = b.Packets("in");
  ASSERT_EQ(arrived.size(), 1u);
  std::string packet = b.node.Read("in/" + arrived[0]);

  DoorRun toss = b.Command("--toss");
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  EXPECT_NE(toss.output.find("1 new message"), std::string::npos) << toss.output;
  EXPECT_TRUE(b.Packets("in").empty());
  std::string shown = b.node.Read("MSG.ASC");
  EXPECT_NE(shown.find("Anna Lind of The Lantern Room says:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("   Hello from the Lantern Room\r\n"), std::string::npos) << shown;

  // The same packet again changes nothing.
  b.node.Write("in/again.pkt", packet);
  std::string history = b.node.Read("VEXOHIST.DAT");
  toss = b.Command("--toss");
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  EXPECT_NE(toss.output.find("0 new message(s), 1 seen before"), std::string::npos) << toss.output;
  EXPECT_EQ(b.node.Read("VEXOHIST.DAT"), history);
  EXPECT_EQ(b.node.Read("MSG.ASC"), shown);

  // A caller on B answers; A's next poll brings it.
  saved = b.Save("BO", "BERG", "Greetings back from the Birch Board");
  ASSERT_EQ(saved.exitCode, 0) << saved.output;
  ASSERT_TRUE(b.node.Exists("out/00010001.out"));
  poll = Poll(a, "1:1/2");
  ASSERT_EQ(poll.exitCode, 0) << poll.output;
  toss = a.Command("--toss");
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  shown = a.node.Read("MSG.ANS");
  EXPECT_NE(shown.find("Bo Berg of The Birch Board"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Greetings back from the Birch Board"), std::string::npos) << shown;

  // A's own message, come back from the uplink, is not taken again.
  kit::ftn::Packet echoed;
  std::string why;
  ASSERT_TRUE(kit::ftn::ReadPacket(fromA, echoed, why)) << why;
  std::swap(echoed.header.from, echoed.header.to);
  a.node.Write("in/echoed.pkt", kit::ftn::WritePacket(echoed));
  toss = a.Command("--toss");
  EXPECT_NE(toss.output.find("0 new message(s), 1 seen before or our own"), std::string::npos) << toss.output;
  EXPECT_FALSE(a.node.Exists("in/echoed.pkt"));
  EXPECT_NE(a.node.Read("MSG.ANS").find("Bo Berg of The Birch Board"), std::string::npos);

  DoorRun listed = a.Command("--history");
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_NE(listed.output.find("Bo Berg  The Birch Board  Greetings back"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("Anna Lind  (here)  Hello from the Lantern Room"), std::string::npos)
      << listed.output;

  // B's sysop takes B's caller down: A's message is B's current one again.
  DoorRun removed = b.Command("--remove");
  EXPECT_EQ(removed.exitCode, 0) << removed.output;
  shown = b.node.Read("MSG.ASC");
  EXPECT_NE(shown.find("Anna Lind of The Lantern Room says:"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Greetings back"), std::string::npos);
  EXPECT_NE(b.node.Read("VEXONET.LOG").find("took down the message of Bo Berg"), std::string::npos);
  // And nothing went to the network for it.
  EXPECT_FALSE(b.node.Exists("out/00010001.out"));

  // The last one down leaves no message at all.
  removed = b.Command("--remove");
  EXPECT_EQ(removed.exitCode, 0) << removed.output;
  EXPECT_FALSE(b.node.Exists("MSG.ASC"));
  EXPECT_FALSE(b.node.Exists("MSG.ANS"));
  EXPECT_NE(b.Command("--remove").exitCode, 0);

  // The password is nowhere the sysop reads.
  for (const char* f : {"VEXONET.LOG", "VEXOHIST.DAT"})
    EXPECT_EQ(b.node.Read(f).find("Secret1"), std::string::npos) << f;
}

kit::ftn::Packet PacketFor(const std::string& to, const std::string& password) {
  kit::ftn::Packet p;
  kit::ftn::ParseAddress("1:1/2", p.header.from);
  kit::ftn::ParseAddress(to, p.header.to);
  p.header.password = password;
  kit::ftn::PackedMessage& m = p.messages.emplace_back();
  m.fromName = "Mallory";
  m.toName = "All";
  m.dateTime = "21 Dec 26  10:00:00";
  m.text = "AREA:VEXO\r\x01MSGID: 1:1/2 00000001\rNot to be shown\r--- x\r * Origin: Elsewhere (1:1/2)\r";
  return p;
}

// The event line the README gives binkd, with this build's door and B's
// directory in it.
std::string ReadmeEvent(const std::string& doorDir) {
  std::ifstream file(fs::path(VEXO_SOURCE_DIR) / "README.md");
  std::string readme((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string kStart = "exec \"/usr/local/bin/vexo --toss /srv/bbs/doors/vexo\"";
  std::size_t at = readme.find(kStart);
  if (at == std::string::npos) return "";
  std::string line = readme.substr(at, readme.find('\n', at) - at);
  return "exec \"" + std::string(VEXO_BINARY) + " --toss " + doorDir + "\"" + line.substr(kStart.size());
}

TEST(FtnRelay, TheReadmesMailerEventTossesEveryNameTheMailerDelivers) {
  if (access(kBinkd, X_OK) != 0) GTEST_SKIP() << "binkd is not installed (Debian package binkd): no relay test";
  if (!Have("zip")) GTEST_SKIP() << "no zip";
  Bbs a("The Lantern Room", "1:1/1", "1:1/2", "Secret1");
  Bbs b("The Birch Board", "1:1/2", "1:1/1", "Secret1");
  std::string event = ReadmeEvent(b.node.dir);
  ASSERT_FALSE(event.empty()) << "no binkd event line in the README";
  a.Mailer("1:1/2", b.port, "Secret1");
  b.Mailer("1:1/1", a.port, "Secret1", {event});
  Server server(b);
  ASSERT_TRUE(WaitForServer(b.port)) << "binkd of B did not come up";

  // A packet from a caller's save, then bundles of three weekdays in any
  // case, each sent alone: the event that the mailer runs as it arrives
  // tosses it.
  auto delivered = [&](const std::string& what) {
    EXPECT_EQ(Poll(a, "1:1/2").exitCode, 0) << what;
    for (int i = 0; i < 100 && !b.Packets("in").empty(); ++i) usleep(50000);
    EXPECT_TRUE(b.Packets("in").empty()) << what << " stays in the inbound\n" << b.node.Read("binkd.log");
  };
  ASSERT_EQ(a.Save("ANNA", "LIND", "Hello from the Lantern Room").exitCode, 0);
  delivered("the packet");
  int n = 0;
  for (const char* name : {"0001000a.MO0", "0001000b.we1", "0001000c.Su9"}) {
    kit::ftn::Packet p = PacketFor("1:1/2", "Secret1");
    p.header.from = kit::ftn::Address{1, 1, 1, 0};
    p.messages[0].text = "AREA:VEXO\r\x01MSGID: 1:1/9 0000000" + std::to_string(++n) + "\rFrom the bundle " +
                         name + "\r--- x\r * Origin: Elsewhere (1:1/9)\r";
    a.node.Write("staging.pkt", kit::ftn::WritePacket(p));
    DoorOptions zip;
    zip.directory = a.node.dir;
    zip.binary = "/usr/bin/zip";
    zip.args = {"-q", "-j", a.node.Path(name), a.node.Path("staging.pkt")};
    ASSERT_EQ(RunDoor(zip).exitCode, 0);
    a.node.Write("out/00010002.flo", "^" + a.node.Path(name) + "\n");
    delivered(name);
  }
  DoorRun history = b.Command("--history");
  for (const char* shown : {"Hello from the Lantern Room", "From the bundle 0001000a.MO0",
                            "From the bundle 0001000b.we1", "From the bundle 0001000c.Su9"})
    EXPECT_NE(history.output.find(shown), std::string::npos) << shown << "\n" << history.output;
}

TEST(FtnRelay, BrokenWrongPasswordAndStrangersPacketsGoToBadAndChangeNothing) {
  Bbs a("The Lantern Room", "1:1/1", "1:1/2", "Secret1");
  DoorRun saved = a.Save("ANNA", "LIND", "Stays the current message");
  ASSERT_EQ(saved.exitCode, 0) << saved.output;
  std::string before = a.node.Read("MSG.ASC");

  std::string good = kit::ftn::WritePacket(PacketFor("1:1/1", "Secret1"));
  a.node.Write("in/broken.pkt", good.substr(0, good.size() - 20));
  a.node.Write("in/wrongpw.pkt", kit::ftn::WritePacket(PacketFor("1:1/1", "guess")));
  a.node.Write("in/stranger.pkt", kit::ftn::WritePacket(PacketFor("1:1/9", "Secret1")));
  a.node.Write("in/README.txt", "not a packet");

  DoorRun toss = a.Command("--toss");
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  EXPECT_NE(toss.output.find("3 moved to bad"), std::string::npos) << toss.output;
  for (const char* f : {"bad/broken.pkt", "bad/wrongpw.pkt", "bad/stranger.pkt"})
    EXPECT_TRUE(a.node.Exists(std::string("in/") + f)) << f;
  EXPECT_TRUE(a.node.Exists("in/README.txt"));
  EXPECT_EQ(a.node.Read("MSG.ASC"), before);
  std::string log = a.node.Read("VEXONET.LOG");
  EXPECT_NE(log.find("Packet wrongpw.pkt has the wrong password"), std::string::npos) << log;
  EXPECT_NE(log.find("Packet broken.pkt is broken"), std::string::npos) << log;
  EXPECT_EQ(log.find("Secret1"), std::string::npos);
  EXPECT_EQ(log.find("guess"), std::string::npos);
}

TEST(FtnRelay, AnotherBbssCallerGetsNoMoreEscapesIntoTheFilesThanOneOfOurs) {
  Bbs a("The Lantern Room", "1:1/1", "1:1/2", "Secret1");
  kit::ftn::Packet p = PacketFor("1:1/1", "Secret1");
  p.messages[0].fromName = "Eve\x1b]2;x\x07";
  p.messages[0].text = "AREA:vexo\r\x01MSGID: 1:1/2 00000002\rHi \x1b]2;owned\x07 \x1b[1;31mred\x1b[0m\r--- x\r"
                       " * Origin: Elsewhere (1:1/2)\r";
  a.node.Write("in/0001.pkt", kit::ftn::WritePacket(p));
  DoorRun toss = a.Command("--toss");
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  std::string shown = a.node.Read("MSG.ANS");
  EXPECT_NE(shown.find("\x1b[1;31mred\x1b[0m"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\x1b]"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" of Elsewhere"), std::string::npos) << shown;
}

TEST(FtnRelay, AFailedExportKeepsTheSaveAndTheNextTossSendsIt) {
  Bbs a("The Lantern Room", "1:1/1", "1:1/2", "");
  // The mailer is in a session with the uplink.
  a.node.Write("out/00010002.bsy", "");
  DoorRun saved = a.Save("ANNA", "LIND", "Sent later\rSEEN-BY: 9/9");
  ASSERT_EQ(saved.exitCode, 0) << saved.output;
  EXPECT_NE(a.node.Read("MSG.ASC").find("Sent later"), std::string::npos);
  EXPECT_FALSE(a.node.Exists("out/00010002.out"));
  EXPECT_NE(a.node.Read("VEXONET.LOG").find("the mailer is busy"), std::string::npos);

  fs::remove(a.node.Path("out/00010002.bsy"));
  DoorRun toss = a.Command("--toss");
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  ASSERT_TRUE(a.node.Exists("out/00010002.out"));
  kit::ftn::Packet p;
  std::string why;
  ASSERT_TRUE(kit::ftn::ReadPacket(a.node.Read("out/00010002.out"), p, why)) << why;
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_NE(p.messages[0].text.find("\rSent later\r SEEN-BY: 9/9\r--- VEXO 2.15\r"), std::string::npos)
      << p.messages[0].text;
  EXPECT_EQ(p.messages[0].fromName, "Anna Lind");
  EXPECT_EQ(p.messages[0].toName, "All");
  EXPECT_TRUE(p.header.twoPlus);
  for (const char* kludge : {"\rSEEN-BY: 1/1 2\r\x01PATH: 1/1\r", "\x01" "CHRS: CP437 2\r", "\x01PID: VEXO 2.15\r",
                             "\x01MSGID: 1:1/1 ", "\x01TZUTC: ", " * Origin: The Lantern Room (1:1/1)\r"})
    EXPECT_NE(p.messages[0].text.find(kludge), std::string::npos) << kludge;
  EXPECT_EQ(p.messages[0].text.rfind("AREA:VEXO\r", 0), 0u);
}

TEST(FtnRelay, WithoutTheNetworkFileTheDoorWritesNothingNew) {
  Node node;
  node.Write("VEXO.CFG", integration::TestConfig());
  node.Write("DORINFO1.DEF", TestDorinfo({{7, "ANNA"}, {8, "LIND"}, {12, "120"}}));
  DoorOptions o;
  o.directory = node.dir;
  o.args = {"VEXO.CFG"};
  o.keys = " EJust here\r\rYQ";
  ASSERT_EQ(integration::RunDoor(o).exitCode, 0);
  for (const char* f : {"VEXOHIST.DAT", "VEXOSEEN.DAT", "VEXONET.LOG", "VEXOHIST.LCK"})
    EXPECT_FALSE(node.Exists(f)) << f;
  o.args = {"--toss"};
  DoorRun toss = integration::RunDoor(o);
  EXPECT_NE(toss.exitCode, 0);
  EXPECT_NE(toss.output.find("no VEXONET.CFG"), std::string::npos) << toss.output;
}

TEST(FtnRelay, ABrokenNetworkLineStopsTheDoorNamingTheLine) {
  Node node;
  node.Write("VEXO.CFG", integration::TestConfig());
  node.Write("DORINFO1.DEF", TestDorinfo({{7, "ANNA"}, {8, "LIND"}, {12, "120"}}));
  struct Case {
    std::string line, said;
  } cases[] = {
      {"Address 1:1", "VEXONET.CFG line 1: Address is not an address"},
      {"Colour blue", "VEXONET.CFG line 1: \"Colour\" is not a key"},
      {"Password muchtoolongsecret", "VEXONET.CFG line 1: Password is longer than 8 characters"},
  };
  for (const Case& c : cases) {
    node.Write("VEXONET.CFG", CrLf({c.line, "Address 1:1/1", "Uplink 1:1/2", "Outbound out", "Inbound in"}));
    DoorOptions o;
    o.directory = node.dir;
    o.args = {"VEXO.CFG"};
    o.keys = " Q";
    DoorRun r = integration::RunDoor(o);
    EXPECT_EQ(r.exitCode, 201) << c.line;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << c.line << "\n" << r.output;
    EXPECT_EQ(r.output.find("muchtoolong"), std::string::npos);
  }
}

}  // namespace
}  // namespace integration
