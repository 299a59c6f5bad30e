// Kit start-up: the environment switches, file sharing, the start values and
// the banner; the debug log's line format.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kit/bbs/door_context.h"
#include "kit/io/debug_log.h"
#include "kit/io/kit_startup.h"
#include "tests/fakes/fakes.h"

namespace {

using kit::Kit;

bool CalledFunction(const fakes::FakeSerial& serial, std::uint8_t function) {
  for (const auto& regs : serial.calls)
    if (regs.ah() == function) return true;
  return false;
}

TEST(KitStartup, OutbuffSwitchesBufferedOutput) {
  struct Case {
    std::optional<std::string> value;
    bool buffered;
  } cases[] = {{"on", true}, {"ON", true}, {"ONE", false}, {"", false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    if (c.value) fake.environment.values["OUTBUFF"] = *c.value;
    kit::KitStartup();
    EXPECT_EQ(Kit.BufferedOutput, c.buffered) << c.value.value_or("(unset)");
    // Without buffering the port gets CTS/RTS handshake, on COM1 before the
    // drop file has named the caller's port.
    ASSERT_EQ(CalledFunction(fake.serial, 0x0F), !c.buffered);
    if (!c.buffered) {
      EXPECT_EQ(fake.serial.calls[0].ax, 0x0F02);
      EXPECT_EQ(fake.serial.calls[0].dx, 0);
    }
  }
}

TEST(KitStartup, LeavesALocalPlainCallerWithTheBannerShown) {
  fakes::FakePlatform fake;
  fake.environment.values["KQ_DEBUG"] = "on";
  kit::Kit.LocalMode = false;
  kit::Kit.GraphicsMode = 1;
  fake.clock.Set(9, 3, 7);

  kit::KitStartup();

  EXPECT_TRUE(Kit.LocalMode);
  EXPECT_EQ(Kit.GraphicsMode, 0);
  EXPECT_EQ(Kit.MinutesLeft, 5);
  EXPECT_EQ(Kit.StartDate.Str(), "12-20-26");
  EXPECT_EQ(Kit.StartTime.Str(), "09:03:07");
  EXPECT_TRUE(Kit.DebugLog);
  EXPECT_NE(fake.console.output.find("Debugging Log enabled - KQ_DEBUG.LOG"), std::string::npos);
  EXPECT_EQ(fake.console.Row(1), std::string(80, ' '));
  EXPECT_EQ(fake.console.Row(2).substr(0, 48), "\xFE Compiled Using VARide Version 3.2 Feb 26, 1992");
  EXPECT_TRUE(fake.serial.sent.empty());
}

TEST(KitStartup, RasemMustNameADirectoryThatCanBeEntered) {
  struct Case {
    std::optional<std::string> value;
    int code;
  } cases[] = {{std::nullopt, -1}, {"", -1}, {"nodes", -1}, {"nodes\\", -1}, {"missing", 6}};
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    fake.WriteFile("nodes/keep", "");
    if (c.value) fake.environment.values["RASEM"] = *c.value;
    EXPECT_EQ(fakes::HaltCode(kit::KitStartup), c.code) << c.value.value_or("(unset)");
    bool reported = fake.console.output.find("A Directory Change error") != std::string::npos;
    EXPECT_EQ(reported, c.code == 6);
  }
}

TEST(KitStartup, SharingRetriesAreSetOnlyWithShare) {
  for (bool share : {true, false}) {
    fakes::FakePlatform fake;
    fake.environment.shareInstalled = share;
    kit::KitStartup();
    bool retriesSet = false;
    for (const auto& regs : fake.environment.dosCalls) {
      if (regs.ax != 0x440B) continue;
      retriesSet = true;
      EXPECT_EQ(regs.dx, 8);
      EXPECT_EQ(regs.cx, 10);
    }
    EXPECT_EQ(retriesSet, share);
  }
}

TEST(DebugLog, LinesAreStampedAndAppended) {
  fakes::FakePlatform fake;
  fake.clock.year = 1992, fake.clock.month = 1, fake.clock.day = 5;
  fake.clock.Set(9, 3, 7);

  kit::DebugLogLine("not written");
  EXPECT_FALSE(fake.Exists("KQ_Debug.Log"));

  Kit.DebugLog = true;
  kit::DebugLogLine("first");
  kit::DebugLogLine("second");
  EXPECT_EQ(fake.ReadFile("KQ_Debug.Log"),
            "01-05-92  09:03:07   first\r\n01-05-92  09:03:07   second\r\n");
}

TEST(DebugLog, NoFileWithoutKqDebug) {
  fakes::FakePlatform fake;
  kit::KitStartup();
  EXPECT_FALSE(Kit.DebugLog);
  kit::DebugLogLine("x");
  EXPECT_FALSE(fake.Exists("KQ_Debug.Log"));
}

}  // namespace
