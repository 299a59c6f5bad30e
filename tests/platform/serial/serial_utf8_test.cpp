// A caller on a UTF-8 terminal through the serial driver: the caller's end
// of a socketpair, raw or telnet, gets UTF-8 for the door's bytes and types
// UTF-8 that the door reads as code page 437; and the terminal is asked.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/environment_linux.h"
#include "platform/serial/serial_linux.h"
#include "platform/services.h"

namespace {

using platform::Registers;
using SteadyClock = std::chrono::steady_clock;

// What the caller has been sent until it holds `size` bytes, or `until`
// appears, or nothing more comes for two seconds.
std::string ReadCaller(int fd, std::size_t size, std::string_view until = {}) {
  std::string got;
  while (got.size() < size && (until.empty() || got.find(until) == std::string::npos)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

void Write(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

class Utf8Caller : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::Installed();
    platform::Services services = saved_;
    services.environment = &platform::LinuxEnvironmentService();
    platform::Install(services);
  }

  void TearDown() override {
    driver_.reset();
    for (int fd : fds_) close(fd);
    unsetenv("FOSSIL_COM1");
    platform::Install(saved_);
  }

  // COM1 on a fresh socketpair, handed over as `kind:<fd>`; answers the
  // caller's end.
  int Connect(const std::string& kind) {
    driver_.reset();
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fds_.push_back(pair[0]);
    fds_.push_back(pair[1]);
    // A page each way, so the driver's buffer fills and empties many times.
    int small = 4096;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setenv("FOSSIL_COM1", (kind + ":" + std::to_string(pair[0])).c_str(), 1);
    platform::SerialTimeouts timeouts;
    timeouts.stall = std::chrono::milliseconds(2000);
    driver_ = platform::MakeLinuxSerial(timeouts);
    EXPECT_EQ(Call(0x1C).ax, 0x1954);
    return pair[1];
  }

  Registers Call(std::uint8_t ah, std::uint8_t al = 0) {
    Registers regs;
    regs.set_ah(ah);
    regs.set_al(al);
    driver_->Call(regs);
    return regs;
  }

  // Block writes (19h) until all is taken, asking for room when none was.
  void SendBlocks(std::string_view bytes) {
    while (!bytes.empty()) {
      Registers regs;
      regs.set_ah(0x19);
      regs.cx = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), 20000));
      regs.block = bytes.data();
      driver_->Call(regs);
      if (regs.ax == 0) Call(0x03);
      bytes.remove_prefix(regs.ax);
    }
  }

  // Flushes until the transmit buffer is empty, for at most two seconds.
  void Drain() {
    auto end = SteadyClock::now() + std::chrono::seconds(2);
    while (!(Call(0x03).ah() & 0x40) && SteadyClock::now() < end) {
      driver_->Flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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

  platform::Services saved_;
  std::unique_ptr<platform::SerialDriver> driver_;
  std::vector<int> fds_;
};

// A screenful of frames and blocks between long plain stretches, a clear
// and the last byte, through transmits and block writes, to a caller who
// reads a page at a time.
TEST_F(Utf8Caller, DoorBytesArriveAsUtf8AndTypedUtf8AsCodePage437) {
  std::string door, wire;
  for (int n = 0; n < 20; ++n) {
    door += std::string(5000, 'a' + n % 26) + "\xc9" + std::string(1500, '\xcd') + "\xbb\r\n" + "\f\xff";
    wire += std::string(5000, 'a' + n % 26) + "\u2554";
    for (int i = 0; i < 1500; ++i) wire += "\u2550";
    wire += "\u2557\r\n\x1b[2J\x1b[H\u00a0";
  }

  for (std::string kind : {"raw", "telnet"}) {
    for (bool blocks : {false, true}) {
      SCOPED_TRACE(kind + (blocks ? " blocks" : " transmits"));
      int caller = Connect(kind);
      driver_->SetUtf8(0);

      std::string got;
      std::thread reader([&] { got = ReadCaller(caller, wire.size()); });
      if (blocks) {
        SendBlocks(door);
      } else {
        for (char c : door) Call(0x01, static_cast<std::uint8_t>(c));
      }
      Drain();
      reader.join();
      EXPECT_TRUE(got == wire) << got.size() << " of " << wire.size();

      // "Grüße", with the ü and the ß each cut between two reads.
      Write(caller, "Gr\xc3");
      EXPECT_EQ(Receive(2), "Gr");
      Write(caller, "\xbc\xc3");
      EXPECT_EQ(Call(0x03).ah() & 0x01, 0) << "half a character is no key yet";
      Write(caller, "\x9f" "e\r");
      EXPECT_EQ(Receive(4), "\x81\xe1" "e\r");
    }
  }
}

// The caller's terminal answers the two questions, or one, or none; the
// door takes UTF-8 only for a glyph one column wide, finds the screen as it
// was, and keeps what the caller typed meanwhile ("x", "y"), but not a
// report that comes too late.
TEST_F(Utf8Caller, AskingTheTerminal) {
  struct Case {
    const char* what;
    std::string kind;
    std::string first, second;  // what the terminal sends after each question
    bool utf8;
    std::string cleanup;  // what the door sends after the probe
  } cases[] = {
      {"UTF-8", "raw", "x\x1b[5;19R", "\x1b[5;20Ry", true, "\x1b[5;19H \x1b[5;19H"},
      {"UTF-8 over telnet", "telnet", "x\x1b[5;19R", "\x1b[5;20Ry", true, "\x1b[5;19H \x1b[5;19H"},
      {"code page 437", "raw", "x\x1b[5;19R", "\x1b[5;21Ry", false, "\x1b[5;19H  \x1b[5;19H"},
      {"wrapped", "raw", "x\x1b[5;80R", "\x1b[6;2Ry", false, "\x1b[5;80H  \x1b[5;80H"},
      {"second not answered", "raw", "x\x1b[5;19R", "y", false, "\x1b[5;19H  \x1b[5;19H"},
      {"not answered", "telnet", "x", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int caller = Connect(c.kind);
    bool probed = !c.second.empty();
    bool owed = c.second.find('R') == std::string::npos;

    std::string seen;
    std::thread terminal([&] {
      seen = ReadCaller(caller, 1 << 20, "\x1b[6n");
      Write(caller, c.first);
      if (!probed) return;
      seen += ReadCaller(caller, 1 << 20, "\xc2\xa0\x1b[6n");
      Write(caller, c.second);
      seen += ReadCaller(caller, 1 << 20, c.cleanup);
    });
    auto start = SteadyClock::now();
    bool utf8 = driver_->AskUtf8(0);
    auto took = SteadyClock::now() - start;
    terminal.join();

    EXPECT_EQ(utf8, c.utf8);
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_EQ(seen, "\x1b[6n" + (probed ? "\xc2\xa0\x1b[6n" + c.cleanup : ""));

    Write(caller, owed ? "\x1b[5;19Rz" : "z");
    EXPECT_EQ(Receive(probed ? 3 : 2), probed ? "xyz" : "xz");

    Call(0x01, 0xdb);
    Drain();
    EXPECT_EQ(ReadCaller(caller, utf8 ? 3 : 1), utf8 ? "\u2588" : "\xdb");
  }
}

}  // namespace
