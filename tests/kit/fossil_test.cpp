// The FOSSIL calls: detection and the matching de-initialisation, the exit
// procedure, hang-up, and the transmit rules that end the door with code 7.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kit/bbs/door_context.h"
#include "kit/io/fossil.h"
#include "tests/fakes/fakes.h"

namespace {

using kit::Kit;
using Functions = std::vector<std::uint8_t>;

TEST(Fossil, DetectionPicksTheInitialiseFunctionAndItsPartner) {
  struct Case {
    bool answers1C, answers04;
    Functions detection;
    bool present;
    std::uint8_t deinit;
  } cases[] = {
      {true, true, {0x1C, 0x1C}, true, 0x1D},
      {false, true, {0x1C, 0x04, 0x04}, true, 0x05},
      {false, false, {0x1C, 0x04, 0x04}, false, 0x05},
  };
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    fake.Remote();
    Kit.ComPort = 1;
    fake.serial.answers1C = c.answers1C;
    fake.serial.answers04 = c.answers04;

    EXPECT_EQ(kit::FossilPresent(), c.present);
    EXPECT_EQ(fake.serial.Functions(), c.detection);
    EXPECT_EQ(fake.serial.calls.front().dx, 0x00FF);
    EXPECT_EQ(fake.serial.calls.back().dx, 1);
    EXPECT_EQ(Kit.FossilActive, c.present);

    fake.serial.calls.clear();
    kit::KitExitProcedure();
    ASSERT_EQ(fake.serial.Functions(), Functions{c.deinit});
    EXPECT_EQ(fake.serial.calls[0].dx, 1);
    EXPECT_FALSE(Kit.FossilActive);
  }
}

// A local call leaves every FOSSIL_COM<n> unused, which the sysop is told;
// which line a remote call reaches is the driver's to say.
TEST(Fossil, DetectionNotesALineSetUpForALocalCall) {
  struct Case {
    bool local;
    std::uint8_t port;
    std::map<std::string, std::string> env;
    std::vector<std::string> notes;
  } cases[] = {
      {true, 0, {}, {}},
      {true, 0, {{"FOSSIL_COM1", "raw:3"}},
       {"the drop file names a local call (COM0): FOSSIL_COM1 is not used"}},
      {false, 0, {{"FOSSIL_COM1", "telnet:3"}}, {}},
      {false, 1, {}, {}},
  };
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    if (!c.local) fake.Remote();
    Kit.ComPort = c.port;
    fake.environment.values = c.env;

    kit::FossilPresent();
    EXPECT_EQ(fake.environment.notes, c.notes) << "port " << int(c.port);
  }
}

bool hookRan = false;

TEST(Fossil, LocalModeNeverCallsTheDriver) {
  fakes::FakePlatform fake;
  hookRan = false;
  Kit.ExitHook = [] { hookRan = true; };

  EXPECT_TRUE(kit::FossilPresent());
  EXPECT_TRUE(Kit.FossilActive);
  kit::FossilSend('x');
  kit::KitExitProcedure();

  EXPECT_TRUE(fake.serial.calls.empty());
  EXPECT_TRUE(hookRan);
}

// The exit hook runs while the line is still up; a hang-up asked for comes
// after it, and only then is the port let go of.
TEST(Fossil, ExitProcedureLetsGoOfTheLineLast) {
  for (bool hangUp : {false, true}) {
    SCOPED_TRACE(hangUp ? "hang-up asked for" : "no hang-up");
    static fakes::FakePlatform* fake;
    static std::size_t callsAtHook;
    fakes::FakePlatform platform;
    fake = &platform;
    platform.Remote();
    ASSERT_TRUE(kit::FossilPresent());
    platform.serial.calls.clear();
    callsAtHook = 99;
    Kit.ExitHook = [] { callsAtHook = fake->serial.calls.size(); };
    if (hangUp) kit::HangUpAtExit();

    kit::KitExitProcedure();

    EXPECT_EQ(callsAtHook, 0u);
    Functions expected = hangUp ? Functions{0x06, 0x06, 0x1D} : Functions{0x1D};
    EXPECT_EQ(platform.serial.Functions(), expected);
    EXPECT_EQ(platform.clock.delays, hangUp ? std::vector<unsigned>{700} : std::vector<unsigned>{});
  }
}

TEST(Fossil, ExitProcedureWritesItsDebugLine) {
  fakes::FakePlatform fake;
  Kit.DebugLog = true;
  kit::KitExitProcedure();
  EXPECT_NE(fake.ReadFile("KQ_Debug.Log").find("   De-initializing FOSSIL\r\n"), std::string::npos);
}

TEST(Fossil, HangUpHoldsDtrLowForSevenHundredMilliseconds) {
  fakes::FakePlatform fake;
  fake.Remote();
  kit::HangUp();
  ASSERT_EQ(fake.serial.dtr.size(), 2u);
  EXPECT_FALSE(fake.serial.dtr[0].first);
  EXPECT_TRUE(fake.serial.dtr[1].first);
  EXPECT_EQ(fake.clock.delays, std::vector<unsigned>{700});
}

TEST(Fossil, DataCallsCarryOnlyTheirOwnRegisters) {
  fakes::FakePlatform fake;
  fake.Remote();
  Kit.ComPort = 2;
  kit::FossilSend('A');
  kit::FossilFlowControl();
  ASSERT_EQ(fake.serial.Functions(), (Functions{0x03, 0x01, 0x0F}));
  for (const auto& regs : fake.serial.calls) {
    EXPECT_EQ(regs.dx, 2);
    EXPECT_EQ(regs.bx, 0);
    EXPECT_EQ(regs.cx, 0);
  }
  EXPECT_EQ(fake.serial.calls[1].ax, 0x0141);
  EXPECT_EQ(fake.serial.calls[2].ax, 0x0F02);
}

TEST(Fossil, TransmitTimeoutEndsWithCodeSeven) {
  fakes::FakePlatform fake;
  fake.Remote();
  fake.serial.timeout = true;
  EXPECT_EQ(fakes::HaltCode([] { kit::FossilSend('x'); }), 7);
}

TEST(Fossil, BufferedOutputSkipsTheRoomWait) {
  fakes::FakePlatform fake;
  fake.Remote();
  Kit.BufferedOutput = true;
  fake.serial.room = false;
  kit::FossilSend('x');
  EXPECT_EQ(fake.serial.Functions(), Functions{0x01});
}

TEST(Fossil, RoomWaitGivesUpAfterThirtySeconds) {
  fakes::FakePlatform fake;
  fake.Remote();
  fake.serial.room = false;
  fake.clock.Set(23, 59, 50);  // across midnight
  fake.clock.sliceHundredths = 100;
  fake.serial.onSend = [&](std::uint8_t) { fake.serial.timeout = true; };

  EXPECT_EQ(fakes::HaltCode([] { kit::FossilSend('x'); }), 7);
  EXPECT_EQ(fake.clock.slices, 30u);
  EXPECT_EQ(fake.serial.sent, "x");
}

TEST(Fossil, RoomThatComesBackEndsTheWait) {
  fakes::FakePlatform fake;
  fake.Remote();
  fake.serial.room = false;
  fake.clock.onSlice = [&] {
    if (fake.clock.slices == 2) fake.serial.room = true;
  };
  kit::FossilSend('x');
  EXPECT_EQ(fake.serial.sent, "x");
  EXPECT_EQ(fake.clock.slices, 2u);
}

// A text with every byte value, longer than one block call hands over.
std::string EveryByte(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>(i * 7));
  return text;
}

// The first block call names at most 4096 bytes, below the answer a driver
// without the call leaves; once the driver has answered one, a call names
// as many as CX can.
TEST(Fossil, BlockSendPutsTheSameBytesOnTheWireHoweverMuchTheDriverTakes) {
  const std::string text = EveryByte(150000);
  struct Case {
    std::size_t most;  // bytes the driver takes per call; 0: it does not know the call
    std::size_t calls;
  } cases[] = {{0, 1 + 2 * 150000}, {1, 150000}, {5000, 31}, {65535, 4}};
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    fake.Remote();
    Kit.ComPort = 2;
    fake.serial.blockMost = c.most;

    kit::FossilSendBlock(text);

    EXPECT_EQ(fake.serial.sent, text) << "taking " << c.most;
    // Without the call: the one unanswered block call, then a transmit with
    // its room wait for every byte.
    EXPECT_EQ(fake.serial.calls.size(), c.calls) << "taking " << c.most;
    std::size_t left = text.size();
    for (std::size_t n = 0; n < fake.serial.calls.size() && c.most > 0; ++n) {
      const auto& regs = fake.serial.calls[n];
      EXPECT_EQ(regs.dx, 2);
      ASSERT_EQ(regs.ah(), 0x19);
      ASSERT_EQ(regs.cx, std::min<std::size_t>(left, n == 0 ? 4096 : 0xFFFF)) << "call " << n << ", taking " << c.most;
      left -= std::min<std::size_t>(regs.cx, c.most);
    }
  }
}

TEST(Fossil, BlockSendWithoutRoomWaitsAndTimesOutAsAByteDoes) {
  fakes::FakePlatform fake;
  fake.Remote();
  fake.serial.blockMost = 64;
  fake.serial.room = false;
  fake.clock.sliceHundredths = 100;
  fake.serial.onSend = [&](std::uint8_t) { fake.serial.timeout = true; };

  EXPECT_EQ(fakes::HaltCode([] { kit::FossilSendBlock("xyz"); }), 7);
  EXPECT_EQ(fake.clock.slices, 30u);
  EXPECT_EQ(fake.serial.sent, "x");
}

TEST(Fossil, BlockSendGoesOnWhenRoomComesBack) {
  fakes::FakePlatform fake;
  fake.Remote();
  fake.serial.blockMost = 64;
  fake.serial.room = false;
  fake.clock.onSlice = [&] {
    if (fake.clock.slices == 2) fake.serial.room = true;
  };

  kit::FossilSendBlock("xyz");

  EXPECT_EQ(fake.serial.sent, "xyz");
  EXPECT_EQ(fake.clock.slices, 2u);
}

TEST(Fossil, BlockSendInLocalModeSendsNothing) {
  fakes::FakePlatform fake;
  fake.serial.blockMost = 64;
  kit::FossilSendBlock("xyz");
  EXPECT_TRUE(fake.serial.calls.empty());
}

}  // namespace
