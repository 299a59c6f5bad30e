// The call clock: minute boundaries, the time limit, the idle watchdog with
// its bells, carrier loss and the status-bar redraws.
#include <gtest/gtest.h>

#include <string>

#include "kit/bbs/door_context.h"
#include "kit/io/call_clock.h"
#include "kit/io/input.h"
#include "tests/fakes/fakes.h"

namespace {

using kit::Kit;

TEST(CallClock, FirstTickCountsAsAMinuteBoundary) {
  struct Case {
    int hour, minute, second;
    int minutesLeft;
    bool barDrawn;
  } cases[] = {
      {10, 30, 15, 4, true},
      {0, 0, 30, 5, true},   // the first minute after midnight is no boundary
      {10, 0, 3, 4, true},   // first slot of the hour: only the minute redraws
      {0, 0, 3, 5, false},   // neither
  };
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    Kit.StatusLineOn = true;
    fake.clock.Set(c.hour, c.minute, c.second);
    kit::ClockTick();
    EXPECT_EQ(Kit.MinutesLeft, c.minutesLeft) << c.hour << ":" << c.minute << ":" << c.second;
    EXPECT_EQ(fake.console.AttrAt(1, 24) == 0x70, c.barDrawn) << c.hour << ":" << c.minute;
  }
}

TEST(CallClock, LastMinuteEndsWithCodeTwoAtTheNextBoundary) {
  fakes::FakePlatform fake;
  kit::ClockTick();
  Kit.MinutesLeft = 1;
  fake.clock.Set(10, 30, 59);
  kit::ClockTick();
  EXPECT_EQ(Kit.MinutesLeft, 1);
  fake.clock.Set(10, 31, 0);
  EXPECT_EQ(fakes::HaltCode(kit::ClockTick), 2);
}

TEST(CallClock, IdleCallerHearsBellsAndIsEndedWithCodeThree) {
  struct Case {
    std::uint8_t limit;
    int boundaries;
    std::string bells;
  } cases[] = {{5, 5, "\a\a\a\a"}, {1, 1, "\a\a\a"}, {0, 256, "\a\a\a\a"}};
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    fake.Remote();
    Kit.MinutesLeft = 1000;
    Kit.InactivityLimit = c.limit;
    fake.clock.Set(10, 30, 15);
    fake.clock.sliceHundredths = 100;
    std::string atWarning;
    fake.serial.onSend = [&](std::uint8_t) {
      if (atWarning.empty()) atWarning = std::to_string(fake.clock.minute);
    };

    EXPECT_EQ(fakes::HaltCode([] { kit::GetKey(); }), 3) << int(c.limit);

    EXPECT_EQ(fake.serial.sent, c.bells) << int(c.limit);
    int minutesWaited = (fake.clock.hour * 60 + fake.clock.minute) - (10 * 60 + 30);
    EXPECT_EQ(minutesWaited, c.boundaries) << int(c.limit);
    EXPECT_EQ(fake.clock.delays.back(), 1000u);
    EXPECT_EQ(Kit.MinutesLeft, 1000 - 1 - c.boundaries);
    if (c.limit == 5) {
      EXPECT_EQ(atWarning, "34");
    }
  }
}

TEST(CallClock, MinutesWhileSendingAreNoInactivity) {
  fakes::FakePlatform fake;
  kit::ClockTick();
  Kit.InactivityLeft = 1;
  fake.clock.Set(10, 31, 0);
  kit::ClockTick();
  EXPECT_EQ(Kit.InactivityLeft, 1);
  EXPECT_EQ(Kit.MinutesLeft, 3);
}

TEST(CallClock, CarrierIsWatchedInRemoteModeOnly) {
  {
    fakes::FakePlatform fake;
    fake.Remote();
    kit::ClockTick();
    fake.serial.carrier = false;
    EXPECT_EQ(fakes::HaltCode(kit::ClockTick), 1);
  }
  {
    fakes::FakePlatform fake;
    fake.serial.carrier = false;
    kit::ClockTick();
    EXPECT_TRUE(fake.serial.calls.empty());
  }
}

TEST(CallClock, LocalIdleCallerIsEndedWithoutBells) {
  fakes::FakePlatform fake;
  Kit.InactivityLimit = 2;
  fake.clock.sliceHundredths = 100;
  EXPECT_EQ(fakes::HaltCode([] { kit::GetKey(); }), 3);
  EXPECT_TRUE(fake.serial.calls.empty());
}

}  // namespace
