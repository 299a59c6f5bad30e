// The driver's side of a caller's key sequences: the start of one is held
// back while its rest may be on the line, a whole one is told ahead, and a
// lone Escape comes through once the moment has passed.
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
#include "platform/wait_linux.h"

namespace {

using platform::Registers;
using platform::SequenceKey;
using std::chrono::milliseconds;

struct SerialKeySequence : ::testing::Test {
  platform::Services saved;
  std::unique_ptr<platform::SerialDriver> driver;
  int pair[2] = {-1, -1};

  void SetUp() override {
    saved = platform::Installed();
    platform::Services services = saved;
    services.environment = &platform::LinuxEnvironmentService();
    platform::Install(services);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    setenv("FOSSIL_COM1", ("raw:" + std::to_string(pair[0])).c_str(), 1);
    driver = platform::MakeLinuxSerial();
    EXPECT_EQ(Call(0x1C).ax, 0x1954);
  }

  void TearDown() override {
    driver.reset();
    close(pair[0]);
    close(pair[1]);
    unsetenv("FOSSIL_COM1");
    platform::Install(saved);
  }

  Registers Call(std::uint8_t ah) {
    Registers regs;
    regs.set_ah(ah);
    regs.dx = 0;
    driver->Call(regs);
    return regs;
  }

  void Type(const std::string& bytes) { ASSERT_EQ(write(pair[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }

  // The status call reads the line at most once a millisecond.
  bool Waiting() {
    std::this_thread::sleep_for(milliseconds(2));
    return (Call(0x03).ah() & 0x01) != 0;
  }

  char Receive() { return static_cast<char>(Call(0x02).al()); }
};

TEST_F(SerialKeySequence, AKeySplitAcrossReadsIsHeldUntilItIsWhole) {
  Type("a\x1b");
  ASSERT_TRUE(Waiting());
  EXPECT_EQ(Receive(), 'a');
  EXPECT_FALSE(Waiting()) << "the ESC of a sequence still coming";

  Type("[3");
  EXPECT_FALSE(Waiting());
  Type("~");
  ASSERT_TRUE(Waiting());
  SequenceKey key;
  ASSERT_EQ(driver->KeySequenceAhead(0, key), 4u);
  EXPECT_EQ(key, SequenceKey::Delete);
  EXPECT_EQ(std::string({Receive(), Receive(), Receive(), Receive()}), "\x1b[3~");
  EXPECT_EQ(driver->KeySequenceAhead(0, key), 0u);
  EXPECT_EQ(key, SequenceKey::None);
}

TEST_F(SerialKeySequence, ALoneEscapeComesThroughAfterTheWaitAndWakesTheIdleWait) {
  Type("\x1b");
  EXPECT_FALSE(Waiting());

  // The door's idle wait ends when the ESC is due, not at its own bound.
  auto start = std::chrono::steady_clock::now();
  while (!Waiting() && std::chrono::steady_clock::now() - start < milliseconds(2000))
    platform::WaitForEvents(2000);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, platform::kSequenceWait - milliseconds(10));
  EXPECT_LT(took, milliseconds(1000));

  SequenceKey key;
  EXPECT_EQ(driver->KeySequenceAhead(0, key), 0u);
  EXPECT_EQ(Receive(), '\x1b');
}

TEST_F(SerialKeySequence, KeysInOneArrivalAreToldOneByOne) {
  Type("\x1bOQx\x1b[[A\x1b[1;5D");
  ASSERT_TRUE(Waiting());
  struct Step {
    std::size_t length;
    SequenceKey key;
  } steps[] = {{3, SequenceKey::F2}, {0, SequenceKey::None}, {4, SequenceKey::F1}, {6, SequenceKey::Left}};
  for (const Step& step : steps) {
    SequenceKey key;
    ASSERT_EQ(driver->KeySequenceAhead(0, key), step.length);
    EXPECT_EQ(key, step.key);
    for (std::size_t i = 0; i < std::max<std::size_t>(step.length, 1); ++i) Receive();
  }
  EXPECT_FALSE(Waiting());
}

}  // namespace
