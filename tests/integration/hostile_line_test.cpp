// The caller's line as callers use it and abuse it, through the built door:
// every terminal's way of ending a line on every kind of line, and a telnet
// caller who floods the door with negotiation and never reads.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace integration {
namespace {

const std::string kConfig = TestConfig();
const std::string kDorinfo = TestDorinfo({{4, "COM1"}, {12, "120"}});

enum class LinkKind { Raw, Telnet, TelnetBinary, SerialDevice, Stdio };

// One call on one kind of line: the caller types and waits for what the door
// sends next, whichever descriptor the line is.
struct Call {
  LinkKind kind;
  DoorProcess door;
  CallerLine caller;
  int slave = -1;

  Call(LinkKind k, const Node& node, std::map<std::string, std::string> env = {}) : kind(k) {
    DoorOptions o;
    o.directory = node.dir;
    o.args = {"VEXO.CFG"};
    o.env = std::move(env);
    switch (kind) {
      case LinkKind::Raw: o.env["FOSSIL_COM1"] = "raw:3"; break;
      case LinkKind::Telnet:
      case LinkKind::TelnetBinary: o.env["FOSSIL_COM1"] = "telnet:3"; break;
      case LinkKind::Stdio: o.env["FOSSIL_COM1"] = "stdio"; break;
      case LinkKind::SerialDevice: {
        // The caller is the pty's master; the door opens the slave as a
        // serial device. Ours stays open, so the master reads nothing but
        // the door's bytes until it is there.
        int master;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) break;
        o.env["FOSSIL_COM1"] = ttyname(slave);
        close(caller.fd);
        caller.fd = master;
        break;
      }
    }
    if (kind != LinkKind::Stdio && kind != LinkKind::SerialDevice) o.callerFd = caller.doorEnd;
    door = integration::StartDoor(o);
    if (kind == LinkKind::TelnetBinary) Type("\xff\xfb" + std::string(1, '\0'));
  }

  ~Call() {
    if (slave >= 0) close(slave);
  }

  void Type(const std::string& bytes) {
    if (kind == LinkKind::Stdio) {
      integration::SendKeys(door, bytes);
    } else {
      caller.Type(bytes);
    }
  }

  // The next `text` the caller is sent; what came before it is passed by.
  bool Await(const std::string& text) {
    std::string& seen = kind == LinkKind::Stdio ? door.output : caller.seen;
    bool found = kind == LinkKind::Stdio ? integration::ReadUntil(door, text) : AwaitCaller(door, caller, text);
    if (found) seen.erase(0, seen.find(text) + text.size());
    return found;
  }
};

struct LineEnd {
  const char* name;
  std::string enter;
  // The partner of the CR comes in a write of its own, after the door has
  // taken the CR.
  bool late;
};

struct Link {
  const char* name;
  LinkKind kind;
};

// Each kind of line is a test of its own, so that the calls run side by side.
struct LineEnds : ::testing::TestWithParam<Link> {};

// Enter, Read and Quit with every Return as the terminal sends it: the two
// lines typed are the message, the empty line after them ends it, and nothing
// of a Return's second byte reaches the message files.
TEST_P(LineEnds, EveryLineTakesEveryTerminalsReturnAsOne) {
  const Link& link = GetParam();
  const LineEnd ends[] = {{"CR LF", "\r\n", false},
                          {"CR NUL", std::string("\r\0", 2), false},
                          {"CR, then LF", "\r\n", true},
                          {"CR, then NUL", std::string("\r\0", 2), true}};
  for (const LineEnd& end : ends) {
    SCOPED_TRACE(std::string(link.name) + ", " + end.name);
    Node node;
    node.Write("VEXO.CFG", kConfig);
    node.Write("DORINFO1.DEF", kDorinfo);
    Call call(link.kind, node);
    std::string cr = end.late ? "\r" : end.enter;
    std::string partner = end.late ? end.enter.substr(1) : "";

    ASSERT_TRUE(call.Await("Press any key to Continue"));
    call.Type(cr);
    ASSERT_TRUE(call.Await("Select a Command: "));
    call.Type(partner + "E");
    ASSERT_TRUE(call.Await("1) "));
    call.Type("Hello" + cr);
    ASSERT_TRUE(call.Await("2) "));
    call.Type(partner + "World" + cr);
    ASSERT_TRUE(call.Await("3) "));
    call.Type(partner + cr);
    ASSERT_TRUE(call.Await("(y/n)? "));
    call.Type(partner + "y");
    ASSERT_TRUE(call.Await("Select a Command: "));
    call.Type("Q");
    ASSERT_TRUE(call.Await("please wait ...\r\n"));
    DoorRun run = integration::FinishDoor(call.door, 10);
    EXPECT_EQ(run.exitCode, 0);

    EXPECT_NE(node.Read("MSG.ASC").find("says:\r\n\r\n   Hello\r\n   World\r\n\r\n  ---"), std::string::npos)
        << node.Read("MSG.ASC");
    for (const char* name : {"MSG.ANS", "MSG.ASC", "MSG.AVT"}) {
      EXPECT_EQ(node.Read(name).find('\0'), std::string::npos) << name;
      EXPECT_EQ(node.Read(name).find("\n\n"), std::string::npos) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLine, LineEnds,
                         ::testing::Values(Link{"raw", LinkKind::Raw}, Link{"telnet", LinkKind::Telnet},
                                           Link{"telnet after WILL BINARY", LinkKind::TelnetBinary},
                                           Link{"serial device", LinkKind::SerialDevice},
                                           Link{"stdio", LinkKind::Stdio}),
                         [](const ::testing::TestParamInfo<Link>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// A sanitized door's resident memory is mostly the sanitizer's own (shadow
// memory, freed blocks held back), so its size says nothing of the door's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The flood: a refused option asked for again and again, a terminal type
// offered again and again, and binary mode switched on and off in turn.
std::string FloodPattern() {
  std::string one = {'\xff', '\xfd', 99, '\xff', '\xfb', 24, '\xff', '\xfb', 0, '\xff', '\xfc', 0};
  std::string pattern;
  while (pattern.size() < 60000) pattern += one;
  return pattern;
}

// A telnet caller at the menu floods for longer than the stall limit (here
// shortened from 30 s to 2 s) and reads nothing. The door stays small and
// either ends as for any caller who stops reading (code 7) or, once the
// caller reads again, is still there to serve it.
TEST(HostileLine, ANegotiationFloodThatIsNeverReadKeepsTheDoorSmall) {
  Node node;
  node.Write("VEXO.CFG", kConfig);
  node.Write("DORINFO1.DEF", kDorinfo);
  const int stallSeconds = 2;
  Call call(LinkKind::Telnet, node, {{"KQ_STALL", std::to_string(stallSeconds)}});
  ASSERT_TRUE(call.Await("Press any key to Continue"));
  call.Type("\r");
  ASSERT_TRUE(call.Await("Select a Command: "));

  int fd = call.caller.fd;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const std::string pattern = FloodPattern();
  std::size_t written = 0;
  long most = 0;
  bool ended = false;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(stallSeconds + 3);
  while (std::chrono::steady_clock::now() < end && !ended) {
    std::size_t at = written % 12;
    ssize_t n = send(fd, pattern.data() + at, pattern.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) written += static_cast<std::size_t>(n);
    most = std::max(most, ResidentKib(call.door.pid));
    integration::ReadAvailable(call.door);
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 20);
    siginfo_t info{};
    ended = waitid(P_PID, static_cast<id_t>(call.door.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == call.door.pid;
  }
  if (!kSanitized) {
    EXPECT_LT(most, 8 * 1024) << "KiB resident, after " << written << " bytes of negotiation";
  }
  EXPECT_GT(most, 0);
  // The door stopped reading: what it took is what the socket buffers hold
  // and its own bounded queues, not the whole flood.
  EXPECT_LT(written, std::size_t{4} << 20);

  if (ended) {
    DoorRun run = integration::FinishDoor(call.door, 10);
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_FALSE(node.Exists("VEXO.ON"));
    return;
  }

  // The caller reads again: the door takes the rest of the flood, answers
  // it, and then the caller's Q.
  std::string replies;
  char buffer[65536];
  auto quietSince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - quietSince < std::chrono::seconds(2)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    replies.append(buffer, static_cast<std::size_t>(n));
    quietSince = std::chrono::steady_clock::now();
  }
  // Every WILL BINARY and WONT BINARY is answered once, the rest once at all.
  EXPECT_LE(replies.size(), 3 * (written / 12 * 2 + 4));
  EXPECT_GT(replies.size(), 3 * (written / 12 * 2 - 4));
  // The last request was cut off where the flood stopped: it is finished
  // first, or it would take the Q for its option.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (written % 12 != 0) call.Type(pattern.substr(written % 12, 12 - written % 12));
  call.Type("Q");
  EXPECT_TRUE(call.Await("please wait ...\r\n"));
  DoorRun run = integration::FinishDoor(call.door, 10);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(node.Exists("VEXO.ON"));
}

}  // namespace
}  // namespace integration
