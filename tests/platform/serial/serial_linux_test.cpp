// The serial driver through its int 14h calls, with the caller at the other
// end of a socketpair, a pty or a loopback connection.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/environment_linux.h"
#include "platform/serial/serial_linux.h"
#include "platform/services.h"
#include "platform/wait_linux.h"

namespace {

using platform::Registers;

constexpr std::uint16_t kSignature = 0x1954;
constexpr char IAC = '\xff', DO = '\xfd', WILL = '\xfb', DONT = '\xfe', WONT = '\xfc';

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// What the peer has been sent, waiting up to two seconds for `size` bytes;
// fewer only when the stream ends.
std::string ReadPeer(int fd, std::size_t size) {
  std::string got;
  while (got.size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    char buffer[65536];
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, size - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Whatever is already there, without waiting.
std::string ReadWaiting(int fd) {
  std::string got;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

void WritePeer(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

class SerialDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::Installed();
    platform::Services services = saved_;
    services.environment = &platform::LinuxEnvironmentService();
    platform::Install(services);
    for (int n = 1; n <= 4; ++n) unsetenv(("FOSSIL_COM" + std::to_string(n)).c_str());
    timeouts_.stall = std::chrono::milliseconds(200);
    timeouts_.drain = std::chrono::milliseconds(100);
  }

  void TearDown() override {
    driver_.reset();
    for (int fd : fds_) close(fd);
    for (int n = 1; n <= 4; ++n) unsetenv(("FOSSIL_COM" + std::to_string(n)).c_str());
    platform::Install(saved_);
  }

  platform::SerialDriver& Driver() {
    if (!driver_) driver_ = platform::MakeLinuxSerial(timeouts_);
    return *driver_;
  }

  Registers Call(std::uint8_t ah, std::uint8_t al = 0, std::uint16_t dx = 0) {
    Registers regs;
    regs.set_ah(ah);
    regs.set_al(al);
    regs.dx = dx;
    Driver().Call(regs);
    return regs;
  }

  // COM1 on one end of a socketpair, handed over as `kind:<fd>`; answers
  // the caller's end.
  int Connect(const std::string& kind) {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fds_.push_back(pair[0]);
    fds_.push_back(pair[1]);
    driverEnd_ = pair[0];
    setenv("FOSSIL_COM1", (kind + ":" + std::to_string(pair[0])).c_str(), 1);
    EXPECT_EQ(Call(0x1C).ax, kSignature);
    return pair[1];
  }

  void Send(const std::string& bytes) {
    for (char c : bytes) Call(0x01, static_cast<std::uint8_t>(c));
  }

  std::string Receive(std::size_t count) {
    std::string got;
    for (std::size_t i = 0; i < count; ++i) {
      Registers regs = Call(0x02);
      if (regs.ah() & 0x80) break;
      got.push_back(static_cast<char>(regs.al()));
    }
    return got;
  }

  // One block write (19h) of `bytes`; answers the bytes taken.
  std::size_t Block(std::string_view bytes) {
    Registers regs;
    regs.set_ah(0x19);
    regs.cx = static_cast<std::uint16_t>(bytes.size());
    regs.block = bytes.data();
    Driver().Call(regs);
    return regs.ax;
  }

  // Block writes until all is taken, asking for room when none was.
  void SendBlocks(std::string_view bytes, std::size_t most) {
    while (!bytes.empty()) {
      std::size_t taken = Block(bytes.substr(0, most));
      if (taken == 0) Call(0x03);
      bytes.remove_prefix(taken);
    }
  }

  // Socket buffers of a page each way, so that a line fills at once.
  void SmallBuffers(int peer) const {
    int small = 4096;
    setsockopt(driverEnd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }

  // Status until carrier goes, for at most two seconds.
  bool CarrierGoes() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      if (!(Call(0x03).al() & 0x80)) return true;
    }
    return false;
  }

  platform::Services saved_;
  platform::SerialTimeouts timeouts_;
  std::unique_ptr<platform::SerialDriver> driver_;
  std::vector<int> fds_;
  int driverEnd_ = -1;
};

TEST_F(SerialDriver, ProbesAnswerWithoutOpeningAndOtherCallsChangeNothing) {
  setenv("FOSSIL_COM1", "/nonexistent/tty", 1);
  testing::internal::CaptureStderr();
  Registers probe04 = Call(0x04, 0, 0x00FF);
  Registers probe1C = Call(0x1C, 0, 0x00FF);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(probe04.ax, kSignature);
  EXPECT_EQ(probe1C.ax, kSignature);

  struct Case {
    std::uint8_t ah;
    std::uint16_t dx;
  };
  const Case unchanged[] = {{0x00, 0}, {0x07, 0}, {0x0A, 0}, {0x0C, 0}, {0x1B, 0}, {0x7E, 0},
                            {0x01, 4}, {0x02, 7}, {0x03, 0x00FF}};
  for (const Case& c : unchanged) {
    Registers regs;
    regs.ax = static_cast<std::uint16_t>(c.ah << 8 | 0x41);
    regs.bx = 0x1234, regs.cx = 0x5678, regs.dx = c.dx;
    Registers before = regs;
    Driver().Call(regs);
    EXPECT_EQ(regs.ax, before.ax) << std::hex << int(c.ah);
    EXPECT_EQ(regs.bx, before.bx);
    EXPECT_EQ(regs.cx, before.cx);
    EXPECT_EQ(regs.dx, before.dx);
  }
}

TEST_F(SerialDriver, InitialiseFailsWithTheReasonOnStandardError) {
  struct Case {
    std::string value;
    std::string reason;
  };
  const Case cases[] = {
      {"/nonexistent/ttyS9", "vexo: COM1: /nonexistent/ttyS9: No such file or directory\n"},
      {"/dev/null", "vexo: COM1: /dev/null: Inappropriate ioctl for device\n"},
      {"/dev/ttyS0,12345", "vexo: COM1: /dev/ttyS0,12345: unsupported speed\n"},
      {"raw:987", "vexo: COM1: descriptor 987: Bad file descriptor\n"},
      {"telnet:three", "vexo: COM1: telnet:three: not a descriptor number\n"},
      {"connect:localhost", "vexo: COM1: connect:localhost: expected host:port\n"},
      {"connect:127.0.0.1:1", "vexo: COM1: connect:127.0.0.1:1: Connection refused\n"},
      {"listen:", "vexo: COM1: listen:: expected [host:]port\n"},
      // The resolver would keep the low 16 bits and reach port 34463.
      {"listen:127.0.0.1:99999", "vexo: COM1: listen:127.0.0.1:99999: port 99999 is out of range (0 to 65535)\n"},
      {"connect:127.0.0.1:65536", "vexo: COM1: connect:127.0.0.1:65536: port 65536 is out of range (0 to 65535)\n"},
      {"listen:99999999999999999999", "vexo: COM1: listen:99999999999999999999: port 99999999999999999999 is out of range (0 to 65535)\n"},
      {"telnet:99999", "vexo: COM1: telnet:99999: not a descriptor number\n"},
  };
  for (const Case& c : cases) {
    driver_.reset();
    setenv("FOSSIL_COM1", c.value.c_str(), 1);
    testing::internal::CaptureStderr();
    Registers regs = Call(0x04);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.reason);
    EXPECT_EQ(regs.ax, 0) << c.value;
  }

  // An unset variable means the machine's own serial port, which the sysop
  // is told.
  unsetenv("FOSSIL_COM4");
  testing::internal::CaptureStderr();
  Call(0x04, 0, 3);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(said.starts_with("vexo: FOSSIL_COM4 is not set: the caller is looked for on /dev/ttyS3\n")) << said;
  EXPECT_NE(said.find("vexo: COM4: /dev/ttyS3"), std::string::npos) << said;
}

// A drop file's handle names a descriptor only in the descriptors' range;
// -1 is a BBS that passes no socket at all. Either way the port does not
// open and nothing is said about /dev/ttyS0, which is not looked at.
TEST_F(SerialDriver, AHandleTheDropFileNamesIsJudgedBeforeItIsUsed) {
  struct Case {
    long handle;
    std::string said;
  } cases[] = {
      {-1, "vexo: COM1: the drop file names no socket (handle -1): for a BBS that runs its doors on a pty, set "
           "FOSSIL_COM1=stdio; for one that waits for the door to connect back, "
           "FOSSIL_COM1=connect:<host>:<port>\n"},
      {99999, "vexo: COM1: the drop file names socket handle 99999, which is no descriptor number (0 to 65535)\n"},
      {-7, "vexo: COM1: the drop file names socket handle -7, which is no descriptor number (0 to 65535)\n"},
  };
  for (const Case& c : cases) {
    driver_.reset();
    Driver().UseCallerSocket(0, c.handle);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Call(0x1C).ax, 0) << c.handle;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
  }
}

TEST_F(SerialDriver, RawRoundTripPassesEveryByte) {
  int peer = Connect("raw");

  EXPECT_EQ(Call(0x03).ax, 0x6088);  // room, empty, carrier, bit 3
  Send(std::string("A\xff\r\n\0B", 6));
  EXPECT_EQ(Call(0x03).ah() & 0x40, 0);  // buffered, not yet written
  Driver().Flush();
  EXPECT_EQ(Call(0x03).ah() & 0x40, 0x40);
  EXPECT_EQ(ReadPeer(peer, 6), std::string("A\xff\r\n\0B", 6));

  WritePeer(peer, std::string("x\xff\0\n\r", 5));
  EXPECT_EQ(Receive(5), std::string("x\xff\0\n\r", 5));
  EXPECT_EQ(Call(0x03).ah() & 0x01, 0);
}

TEST_F(SerialDriver, TelnetRoundTripEscapesAndAnswersNegotiation) {
  int peer = Connect("telnet");

  Send("A\xff" "B");
  Driver().Flush();
  EXPECT_EQ(ReadPeer(peer, 4), "A\xff\xff" "B");

  WritePeer(peer, std::string{IAC, DO, '\x01'} + "hi" + std::string{IAC, WILL, '\x18'} + "\r\n" +
                      std::string("x\r\0", 3) + std::string{IAC, IAC} + std::string{IAC, DO, '\x01'} + "!");
  EXPECT_EQ(Receive(6), "hi\rx\r\xff");
  EXPECT_EQ(Receive(1), "!");
  Driver().Flush();
  // ECHO taken, TTYPE refused, the repeated DO ECHO not answered again.
  EXPECT_EQ(ReadWaiting(peer), (std::string{IAC, WILL, '\x01', IAC, DONT, '\x18'}));
}

// A socket the drop file names serves COM1 as telnet; FOSSIL_COM1, when set,
// names the line instead, for a BBS that hands over a raw descriptor.
TEST_F(SerialDriver, HandedOverSocketIsTelnetUnlessTheEnvironmentSaysOtherwise) {
  for (bool environmentSet : {false, true}) {
    SCOPED_TRACE(environmentSet ? "FOSSIL_COM1=raw:<other>" : "FOSSIL_COM1 unset");
    driver_.reset();
    int handed[2], named[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, handed), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, named), 0);
    fds_.insert(fds_.end(), {handed[0], handed[1], named[0], named[1]});
    if (environmentSet) setenv("FOSSIL_COM1", ("raw:" + std::to_string(named[0])).c_str(), 1);

    Driver().UseCallerSocket(0, handed[0]);
    ASSERT_EQ(Call(0x1C).ax, kSignature);
    Send("A\xff");
    Driver().Flush();

    if (environmentSet) {
      EXPECT_EQ(ReadPeer(named[1], 2), "A\xff");
      EXPECT_EQ(ReadWaiting(handed[1]), "");
    } else {
      EXPECT_EQ(ReadPeer(handed[1], 3), "A\xff\xff");
    }
  }
}

// Milliseconds the idle wait took, with `most` as its own bound.
long Waited(int most) {
  auto start = std::chrono::steady_clock::now();
  platform::WaitForEvents(most);
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// The idle wait sleeps through a quiet line, and wakes for a key or the
// caller's hang-up; the status right after it sees the key, not one a
// millisecond later. What a status call has read and the door not yet taken,
// a key or the hang-up itself, ends the wait at once.
TEST_F(SerialDriver, TheIdleWaitSleepsUntilTheCallerSendsOrHangsUp) {
  int peer = Connect("raw");
  EXPECT_EQ(Call(0x03).ah() & 0x01, 0x00);
  EXPECT_GE(Waited(150), 140);

  WritePeer(peer, "k");
  EXPECT_LT(Waited(5000), 2000);
  EXPECT_EQ(Call(0x03).ah() & 0x01, 0x01);
  EXPECT_LT(Waited(5000), 2000);
  EXPECT_EQ(Receive(1), "k");

  shutdown(peer, SHUT_RDWR);
  EXPECT_LT(Waited(5000), 2000);
  EXPECT_TRUE(CarrierGoes());
  EXPECT_LT(Waited(5000), 2000);
}

TEST_F(SerialDriver, CarrierGoesWhenTheCallerCloses) {
  for (std::string kind : {"raw", "telnet"}) {
    driver_.reset();
    int peer = Connect(kind);
    WritePeer(peer, "z");
    close(peer);

    EXPECT_TRUE(CarrierGoes()) << kind;
    // What arrived before the end is still the door's; then nothing more.
    EXPECT_EQ(Receive(1), "z");
    EXPECT_EQ(Call(0x02).ah() & 0x80, 0x80);
    Registers sent = Call(0x01, 'q');
    EXPECT_EQ(sent.ah() & 0x80, 0) << "a lost caller is not a transmit timeout";
  }
}

TEST_F(SerialDriver, LoweringDtrHangsUpAfterWhatWasSaid) {
  int peer = Connect("telnet");
  Send("Bye");
  Call(0x06, 0);

  EXPECT_EQ(ReadPeer(peer, 100), "Bye");  // and then the end of the stream
  EXPECT_EQ(Call(0x03).al() & 0x80, 0);
  Call(0x06, 1);
  EXPECT_EQ(Call(0x03).al() & 0x80, 0);
}

TEST_F(SerialDriver, TransmitTimesOutWhenTheCallerStopsReading) {
  int peer = Connect("raw");
  SmallBuffers(peer);

  Registers regs;
  int sent = 0;
  for (; sent < (1 << 22); ++sent) {
    regs = Call(0x01, 'x');
    if (regs.ah() & 0x80) break;
  }
  EXPECT_EQ(regs.ah() & 0x80, 0x80) << "after " << sent << " bytes";
  EXPECT_EQ(regs.al() & 0x80, 0x80) << "the caller is still there";
  EXPECT_EQ(Call(0x03).ah() & 0x20, 0) << "no room";
}

// A Return is one CR whatever the caller's terminal sends after it, on every
// kind of line, and however the bytes are cut into reads.
TEST_F(SerialDriver, AReturnIsOneCrOnEveryLine) {
  struct Link {
    const char* kind;
    std::string opening;
  } links[] = {{"raw", ""}, {"telnet", ""}, {"telnet", std::string{IAC, WILL, '\0'}}};
  const std::vector<std::string> pieces = {"a\r", "\n", std::string("b\r\0c\r", 5), "\r\n",
                                           std::string("d\n\0", 3), "\r", std::string("\0", 1)};
  for (const Link& link : links) {
    driver_.reset();
    int peer = Connect(link.kind);
    std::string got;
    WritePeer(peer, link.opening);
    for (const std::string& piece : pieces) {
      WritePeer(peer, piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      while (Call(0x03).ah() & 0x01) got += Receive(1);
    }
    EXPECT_EQ(got, std::string("a\rb\rc\r\rd\n\0\r", 11)) << link.kind << (link.opening.empty() ? "" : " binary");
  }
}

// A telnet caller who asks and asks and never reads: the driver stops reading
// it once the replies have filled their room, a transmit then times out, and
// when the caller reads again every request has had its one answer.
TEST_F(SerialDriver, ACallerWhoNegotiatesAndNeverReadsIsNotReadEither) {
  int peer = Connect("telnet");
  SmallBuffers(peer);
  fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
  std::string pattern;
  for (int i = 0; i < 1024; ++i) pattern += std::string{IAC, WILL, '\0', IAC, WONT, '\0'};

  std::size_t written = 0;
  int refused = 0;
  while (refused < 20 && written < (std::size_t{16} << 20)) {
    std::size_t at = written % 6;
    ssize_t n = send(peer, pattern.data() + at, pattern.size() - at, MSG_DONTWAIT);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      refused = 0;
    } else {
      ++refused;
    }
    for (int look = 0; look < 3; ++look) {
      Call(0x03);
      Driver().Flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ASSERT_EQ(refused, 20) << "the driver read all of " << written << " bytes";
  EXPECT_EQ(Call(0x01, 'x').ah() & 0x80, 0x80);

  std::string expected;
  for (std::size_t i = 0; i < written / 3; ++i) expected += std::string{IAC, i % 2 ? DONT : DO, '\0'};
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (got.size() < expected.size() && std::chrono::steady_clock::now() < end) {
    Call(0x03);
    Driver().Flush();
    got += ReadWaiting(peer);
  }
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_F(SerialDriver, DeinitialiseDrainsAndLetsGoWithoutHangingUp) {
  int peer = Connect("raw");
  std::string text;
  for (int i = 0; i < 10000; ++i) text.push_back(static_cast<char>('a' + i % 26));
  Send(text);

  Call(0x1D);
  EXPECT_EQ(ReadPeer(peer, text.size()), text);
  // The descriptor was the BBS's: still open, still connected.
  WritePeer(driverEnd_, "still here");
  EXPECT_EQ(ReadPeer(peer, 10), "still here");
}

TEST_F(SerialDriver, PtyIsASerialLineInRawMode) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fds_.push_back(master);
  std::string name = ttyname(slave);
  close(slave);
  setenv("FOSSIL_COM2", (name + ",38400").c_str(), 1);
  ASSERT_EQ(Call(0x04, 0, 1).ax, kSignature);
  Call(0x0F, 0x02, 1);
  // Raw, and letting go of the line will not hang the caller up.
  termios line;
  int reopened = open(name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(reopened, 0);
  ASSERT_EQ(tcgetattr(reopened, &line), 0);
  close(reopened);
  EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(line.c_cflag & HUPCL, 0u);
  EXPECT_EQ(line.c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));
  EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B38400));

  for (char c : std::string("a\nb")) Call(0x01, static_cast<std::uint8_t>(c), 1);
  Driver().Flush();
  EXPECT_EQ(ReadPeer(master, 3), "a\nb");

  WritePeer(master, "q\r\x03");
  std::string got;
  for (int i = 0; i < 3; ++i) got.push_back(static_cast<char>(Call(0x02, 0, 1).al()));
  EXPECT_EQ(got, "q\r\x03");

  EXPECT_EQ(Call(0x03, 0, 1).al() & 0x80, 0x80);
  close(master);
  fds_.pop_back();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while ((Call(0x03, 0, 1).al() & 0x80) && std::chrono::steady_clock::now() < end) {
  }
  EXPECT_EQ(Call(0x03, 0, 1).al() & 0x80, 0);
}

// Standard input and output on a socketpair for the length of the test; the
// assertions come after they are put back.
TEST_F(SerialDriver, StdioIsTheCallersLineAndHangingUpClosesIt) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  fds_.push_back(pair[1]);
  std::fflush(stdout);
  int savedIn = dup(0), savedOut = dup(1);
  dup2(pair[0], 0);
  dup2(pair[0], 1);
  close(pair[0]);
  setenv("FOSSIL_COM1", "stdio", 1);

  bool owned = platform::SerialOwnsStdio();
  std::uint16_t first = Call(0x04).ax;
  Send("hi");
  WritePeer(pair[1], "k");
  std::string typed = Receive(1);
  Call(0x05);
  int flagsAfterRelease = fcntl(0, F_GETFL);
  std::string beforeRelease = ReadPeer(pair[1], 2);

  std::uint16_t second = Call(0x04).ax;
  Send("bye");
  Call(0x06, 0);
  std::string atHangUp = ReadPeer(pair[1], 100);
  bool carrier = Call(0x03).al() & 0x80;

  dup2(savedIn, 0);
  dup2(savedOut, 1);
  close(savedIn);
  close(savedOut);

  EXPECT_TRUE(owned);
  EXPECT_EQ(first, kSignature);
  EXPECT_EQ(typed, "k");
  EXPECT_EQ(beforeRelease, "hi");
  EXPECT_EQ(flagsAfterRelease & O_NONBLOCK, 0) << "standard input is given back as it was";
  EXPECT_EQ(second, kSignature);
  EXPECT_EQ(atHangUp, "bye") << "and then the end of the stream";
  EXPECT_FALSE(carrier);
}

TEST_F(SerialDriver, ListenTakesTheFirstCallerAndOpensNegotiation) {
  setenv("FOSSIL_COM1", "listen:127.0.0.1:0", 1);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  int savedStderr = dup(2);
  dup2(pipeFds[1], 2);
  close(pipeFds[1]);

  Registers init;
  Driver();
  std::thread opening([&] { init = Call(0x04); });

  std::string line;
  char c;
  while (line.find('\n') == std::string::npos && read(pipeFds[0], &c, 1) == 1) line.push_back(c);
  dup2(savedStderr, 2);
  close(savedStderr);
  close(pipeFds[0]);
  EXPECT_NE(line.find("vexo: COM1 waiting for a telnet caller on 127.0.0.1:"), std::string::npos) << line;
  int port = std::atoi(line.substr(line.rfind(':') + 1).c_str());

  int client = socket(AF_INET, SOCK_STREAM, 0);
  fds_.push_back(client);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  opening.join();

  EXPECT_EQ(init.ax, kSignature);
  EXPECT_EQ(ReadPeer(client, 12), Bytes({255, 251, 1, 255, 251, 3, 255, 251, 0, 255, 253, 0}));
  Send("ok");
  Driver().Flush();
  EXPECT_EQ(ReadPeer(client, 2), "ok");
}

// What the caller receives for `text`: a telnet caller gets 255 doubled.
std::string OnTheWire(const std::string& kind, std::string_view text) {
  std::string wire;
  for (char c : text) {
    wire.push_back(c);
    if (kind == "telnet" && c == '\xff') wire.push_back(c);
  }
  return wire;
}

std::string EveryByte(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>(i * 13));
  return text;
}

TEST_F(SerialDriver, BlockWritesPutTheSameBytesOnTheWireAsTransmits) {
  const std::string text = EveryByte(100000);
  for (std::string kind : {"raw", "telnet"}) {
    for (bool blocks : {false, true}) {
      driver_.reset();
      int peer = Connect(kind);
      std::string got;
      std::thread reader([&] { got = ReadPeer(peer, OnTheWire(kind, text).size()); });

      if (blocks) {
        SendBlocks(text, 4096);
      } else {
        Send(text);
      }
      Driver().Flush();
      reader.join();

      EXPECT_EQ(got, OnTheWire(kind, text)) << kind << (blocks ? " blocks" : " bytes");
    }
  }
}

// To a caller that reads slowly, through small socket buffers, blocks,
// single bytes, status calls and flushes in turn arrive in the order they
// were given, none lost and none twice. Every other block has long stretches
// without a 255, which go to the line past the buffer.
TEST_F(SerialDriver, BlocksAmongOtherCallsArriveInOrder) {
  for (std::string kind : {"raw", "telnet"}) {
    driver_.reset();
    int peer = Connect(kind);
    SmallBuffers(peer);

    std::string text;
    std::vector<std::pair<std::string, std::string>> steps;  // a block run, then a few single bytes
    for (int n = 0; n < 40; ++n) {
      std::size_t size = static_cast<std::size_t>(3000 + n * 373);
      std::string block = EveryByte(size);
      if (n % 2) {
        block.assign(size * 3, static_cast<char>('a' + n % 26));
        block[size] = '\xff';
        block[size * 2 + n] = '\xff';
      }
      steps.push_back({block, "<" + std::to_string(n) + ">"});
      text += steps.back().first + steps.back().second;
    }
    std::string wire = OnTheWire(kind, text);
    std::string got;
    std::thread reader([&] {
      while (got.size() < wire.size()) {
        std::string part = ReadPeer(peer, std::min<std::size_t>(1500, wire.size() - got.size()));
        if (part.empty()) break;
        got += part;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });

    for (std::size_t n = 0; n < steps.size(); ++n) {
      SendBlocks(steps[n].first, n % 4 < 2 ? 4096 : 20000);
      if (n % 3 == 0) Call(0x03);
      Send(steps[n].second);
      if (n % 5 == 0) Driver().Flush();
    }
    Call(0x1D);
    reader.join();
    EXPECT_EQ(got.size(), wire.size()) << kind;
    EXPECT_TRUE(got == wire) << kind;
  }
}

// A caller that goes away while blocks are going out: carrier goes, nothing
// hangs, and what comes after goes nowhere, whole.
TEST_F(SerialDriver, CallerGoneWhileBlocksGoOut) {
  int peer = Connect("raw");
  std::thread reader([&] {
    ReadPeer(peer, 20000);
    close(peer);
  });
  const std::string text(4096, 'b');
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while ((Call(0x03).al() & 0x80) && std::chrono::steady_clock::now() < end) Block(text);
  reader.join();
  fds_.erase(std::find(fds_.begin(), fds_.end(), peer));
  EXPECT_EQ(Call(0x03).al() & 0x80, 0);
  EXPECT_EQ(Block(text), text.size());
}

// The caller reads nothing: a block call takes what fits and answers that
// many, then none, at once; what it answered as taken is what arrives.
TEST_F(SerialDriver, BlockWriteTakesWhatFitsWithoutWaiting) {
  const std::string text(60000, '\xff');
  for (std::string kind : {"raw", "telnet"}) {
    driver_.reset();
    int peer = Connect(kind);
    SmallBuffers(peer);

    std::size_t taken = Block(text);
    EXPECT_GT(taken, 0u) << kind;
    EXPECT_LT(taken, text.size()) << kind;
    std::size_t more = 0;
    for (int calls = 0; calls < 100 && (more = Block(std::string_view(text).substr(taken))) > 0; ++calls)
      taken += more;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Block(std::string_view(text).substr(taken)), 0u) << kind;
    EXPECT_LT(std::chrono::steady_clock::now() - start, timeouts_.stall) << kind << ": a full buffer is no wait";
    EXPECT_EQ(Call(0x03).ah() & 0x20, 0) << kind << ": no room";

    std::string wire = OnTheWire(kind, std::string_view(text).substr(0, taken));
    std::string got;
    std::thread reader([&] { got = ReadPeer(peer, wire.size()); });
    Call(0x1D);
    reader.join();
    EXPECT_EQ(got.size(), wire.size()) << kind;
    EXPECT_TRUE(got == wire) << kind;
  }
}

// The line stays stuck: block calls answer none, and the transmit after
// them times out as ever. Once the caller has gone, blocks go nowhere, whole.
TEST_F(SerialDriver, BlockWriteOnAStuckLineLeavesTheTimeoutToTransmit) {
  int peer = Connect("raw");
  SmallBuffers(peer);
  const std::string text(4096, 'x');

  std::size_t sent = 0;
  for (int calls = 0; calls < 1000 && Block(text) > 0; ++calls) ++sent;
  EXPECT_EQ(Block(text), 0u);
  EXPECT_EQ(Call(0x01, 'x').ah() & 0x80, 0x80) << "after " << sent << " blocks";

  shutdown(peer, SHUT_RDWR);
  ASSERT_TRUE(CarrierGoes());
  EXPECT_EQ(Block(text), text.size());
}

// A caller on a UTF-8 terminal, raw and telnet, reading a page at a time: a
// screenful of frames between long plain stretches, a clear and the last
// byte arrive as UTF-8 through transmits and block writes alike; "Grüße"
// typed with the ü and the ß each cut between two reads comes in as code
// page 437, and so does what was typed before the driver knew.
TEST_F(SerialDriver, Utf8CallerGetsGlyphsAndTypesCodePage437) {
  std::string door, wire;
  for (int n = 0; n < 20; ++n) {
    door += std::string(5000, static_cast<char>('a' + n)) + "\xc9" + std::string(1500, '\xcd') + "\xbb\r\n\f\xff";
    wire += std::string(5000, static_cast<char>('a' + n)) + "\u2554";
    for (int i = 0; i < 1500; ++i) wire += "\u2550";
    wire += "\u2557\r\n\x1b[2J\x1b[H\u00a0";
  }

  for (std::string kind : {"raw", "telnet"}) {
    for (bool blocks : {false, true}) {
      SCOPED_TRACE(kind + (blocks ? " blocks" : " transmits"));
      driver_.reset();
      int peer = Connect(kind);
      SmallBuffers(peer);

      // Typed before the driver was told is read as UTF-8 all the same.
      WritePeer(peer, "\xc3\xbc");
      while (!(Call(0x03).ah() & 0x01)) {
      }
      Driver().SetUtf8(0);
      EXPECT_EQ(Receive(1), "\x81");

      WritePeer(peer, "Gr\xc3");
      EXPECT_EQ(Receive(2), "Gr");
      WritePeer(peer, "\xbc\xc3");
      EXPECT_EQ(Call(0x03).ah() & 0x01, 0) << "half a character is no key yet";
      WritePeer(peer, "\x9f" "e\r");
      EXPECT_EQ(Receive(4), "\x81\xe1" "e\r");

      std::string got;
      std::thread reader([&] { got = ReadPeer(peer, wire.size()); });
      if (blocks) {
        SendBlocks(door, 20000);
      } else {
        Send(door);
      }
      Call(0x1D);
      reader.join();
      EXPECT_TRUE(got == wire) << got.size() << " of " << wire.size();
    }
  }
}

// The caller's terminal answers the two questions, or one, or none; the
// driver takes UTF-8 only for a glyph one column wide, leaves the screen as
// it was, and keeps what the caller typed meanwhile ("x", "y"), but not a
// report that comes too late.
TEST_F(SerialDriver, AskingTheCallersTerminal) {
  struct Case {
    const char* what;
    std::string kind;
    std::string first, second;  // what the terminal sends after each question
    bool utf8;
    std::string cleanup;  // what the driver sends after the probe
  } cases[] = {
      {"UTF-8", "raw", "x\x1b[5;19R", "\x1b[5;20Ry", true, "\x1b[5;19H \x1b[5;19H"},
      {"UTF-8 over telnet", "telnet", "x\x1b[5;19R", "\x1b[5;20Ry", true, "\x1b[5;19H \x1b[5;19H"},
      {"code page 437", "raw", "x\x1b[5;19R", "\x1b[5;21Ry", false, "\x1b[5;19H  \x1b[5;19H"},
      {"wrapped", "raw", "x\x1b[5;80R", "\x1b[6;2Ry", false, "\x1b[5;80H  \x1b[5;80H"},
      {"second not answered", "raw", "x\x1b[5;19R", "y", false, "\x1b[5;19H  \x1b[5;19H"},
      {"not answered", "telnet", "x", "", false, ""},
  };
  const std::string question = "\x1b[6n", probe = "\xc2\xa0\x1b[6n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    driver_.reset();
    int peer = Connect(c.kind);
    bool probed = !c.second.empty();
    bool owed = c.second.find('R') == std::string::npos;

    std::string seen;
    std::thread terminal([&] {
      seen = ReadPeer(peer, question.size());
      WritePeer(peer, c.first);
      if (!probed) return;
      seen += ReadPeer(peer, probe.size());
      WritePeer(peer, c.second);
      seen += ReadPeer(peer, c.cleanup.size());
    });
    auto start = std::chrono::steady_clock::now();
    bool utf8 = Driver().AskUtf8(0);
    auto took = std::chrono::steady_clock::now() - start;
    terminal.join();

    EXPECT_EQ(utf8, c.utf8);
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_EQ(seen, question + (probed ? probe + c.cleanup : ""));
    EXPECT_EQ(ReadWaiting(peer), "");

    WritePeer(peer, owed ? "\x1b[5;19Rz" : "z");
    EXPECT_EQ(Receive(probed ? 3 : 2), probed ? "xyz" : "xz");

    Call(0x01, 0xdb);
    Driver().Flush();
    EXPECT_EQ(ReadPeer(peer, utf8 ? 3 : 1), utf8 ? "\u2588" : "\xdb");
  }
}

}  // namespace
