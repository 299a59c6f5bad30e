// The switches that say, or find out, that the caller's terminal is UTF-8:
// the serial driver is told only for a remote caller, and only an ANSI
// terminal is asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/door_main.h"
#include "app/door_state.h"
#include "kit/bbs/door_context.h"
#include "platform/runtime.h"
#include "tests/fakes/fakes.h"

namespace {

TEST(CallerTerminal, SwitchesReachTheSerialDriver) {
  struct Case {
    std::vector<std::string> switches;
    bool local;
    std::uint8_t graphics;
    bool answersUtf8;
    std::vector<std::uint16_t> utf8Ports, asked;
  } cases[] = {
      {{}, false, 1, true, {}, {}},
      {{"/UTF8"}, false, 1, false, {1}, {}},
      {{"/utf8", "/E"}, false, 0, false, {1}, {}},
      {{"/AUTOUTF8"}, false, 1, true, {1}, {1}},
      {{"/autoutf8"}, false, 1, false, {}, {1}},
      {{"/AUTOUTF8"}, false, 0, true, {}, {}},
      {{"/AUTOUTF8", "/UTF8"}, false, 1, false, {1}, {}},
      {{"/UTF8", "/AUTOUTF8"}, true, 1, true, {}, {}},
      {{"/UTF8X", "/UTF"}, false, 1, true, {}, {}},
  };
  for (const Case& c : cases) {
    fakes::FakePlatform fake;
    fake.Remote();
    kit::Kit.ComPort = 1;
    kit::Kit.LocalMode = c.local;
    kit::Kit.GraphicsMode = c.graphics;
    fake.serial.answersUtf8 = c.answersUtf8;
    app::Door = app::DoorState{};

    std::vector<std::string> args = {"vexo", "VEXO.CFG"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    platform::SetParams(static_cast<int>(argv.size()), argv.data());

    app::ReadSwitches();

    std::string what = ::testing::PrintToString(c.switches) + (c.local ? " local" : "") +
                       " graphics " + std::to_string(c.graphics);
    EXPECT_EQ(fake.serial.utf8Ports, c.utf8Ports) << what;
    EXPECT_EQ(fake.serial.asked, c.asked) << what;
  }
}

}  // namespace
