// Whole calls under a BBS that runs its doors on a pty or waits for them to
// connect back, writes door32.sys with no socket in it, and ends the door
// the moment the caller's connection or the door's own line closes.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "tests/integration/door_runner.h"
#include "tests/integration/stand_in_bbs.h"

namespace integration {
namespace {

const char* NameOf(DoorIo io) { return io == DoorIo::Pty ? "pty" : "connect-back"; }

struct StandInCall : ::testing::Test {
  Node door;

  void SetUp() override { door.Write("VEXO.CFG", TestConfig({{4, "NO\\SUCH\\DIR"}, {7, "NONE"}})); }

  static BbsSetup Setup(DoorIo io, const std::string& node = "1") {
    BbsSetup setup;
    setup.io = io;
    setup.node = node;
    setup.switches = {"/Lvexo.log", "/GG"};
    return setup;
  }

  static bool ToMenu(StandInBbs& bbs) {
    return bbs.Start() && bbs.Await("Press any key to Continue") && (bbs.Type("\r"), bbs.Await("Select a Command: "));
  }
};

// The three ways a call ends, as the BBS reads them from the exit code. A
// log-off under a BBS that ends the door as its line closes stays a log-off:
// the BBS's signal finds the door's way out done and the code chosen.
TEST_F(StandInCall, QuitLogOffAndHangUpEndWithTheirOwnCodes) {
  enum class Ending { Quit, LogOff, CallerHangsUp };
  struct Case {
    Ending ending;
    int code;
    const char* logged;
  } cases[] = {
      {Ending::Quit, 0, nullptr},
      {Ending::LogOff, 0, "User selected to log off."},
      {Ending::CallerHangsUp, 1, "Carrier Lost.  Returning to BBS."},
  };
  for (DoorIo io : {DoorIo::Pty, DoorIo::ConnectBack}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(NameOf(io)) + ", ending " + std::to_string(static_cast<int>(c.ending)));
      std::filesystem::remove(door.Path("VEXO.LOG"));
      StandInBbs bbs(door, Setup(io));
      ASSERT_TRUE(ToMenu(bbs)) << bbs.seen << bbs.Errors();

      if (c.ending == Ending::Quit) {
        bbs.Type("Q");
        EXPECT_TRUE(bbs.Await("please wait ...")) << bbs.seen;
      } else if (c.ending == Ending::LogOff) {
        bbs.Type("G");
        EXPECT_TRUE(bbs.Await("Call again soon!")) << bbs.seen;
      } else {
        bbs.CallerHangsUp();
      }
      int code = bbs.Finish();

      EXPECT_EQ(code, c.code) << bbs.Errors();
      std::string log = door.Read("VEXO.LOG");
      EXPECT_NE(log.find("Jane Doe on-line."), std::string::npos) << log;
      if (c.logged) {
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
      }
      if (c.code == 0) {
        EXPECT_EQ(log.find("Carrier Lost"), std::string::npos) << log;
      }
      EXPECT_FALSE(door.Exists("VEXO.ON"));
      // The door closed its connection itself, and the BBS ended it for that.
      if (c.ending == Ending::LogOff && io == DoorIo::ConnectBack) {
        EXPECT_TRUE(bbs.endedByBbs);
      }
      // On the BBS's pty there is no line to drop: the BBS has the caller
      // back, and the log says so.
      bool held = c.ending == Ending::LogOff && io == DoorIo::Pty;
      EXPECT_EQ(log.find("The BBS holds the line (stdio): not hung up, returning to BBS.") != std::string::npos, held)
          << log;
    }
  }
}

// A BBS that kills outright when the door's connection closes leaves the door
// no time at all after its hang-up: the message saved, the work file, the
// log and the in-use marker must be settled before it.
TEST_F(StandInCall, ALogOffHasSettledEverythingBeforeItsHangUp) {
  BbsSetup setup = Setup(DoorIo::ConnectBack);
  setup.socketSignal = SIGKILL;
  StandInBbs bbs(door, setup);
  ASSERT_TRUE(ToMenu(bbs)) << bbs.seen << bbs.Errors();
  bbs.Type("E");
  ASSERT_TRUE(bbs.Await("1) ")) << bbs.seen;
  bbs.Type("Left before logging off\r\r");
  ASSERT_TRUE(bbs.Await("(y/n)? ")) << bbs.seen;
  bbs.Type("Y");
  ASSERT_TRUE(bbs.Await("Select a Command: ")) << bbs.seen;
  ASSERT_TRUE(door.Exists("VEXO_1.DAT"));
  bbs.Type("G");

  EXPECT_EQ(bbs.Finish(), -SIGKILL);
  EXPECT_TRUE(bbs.endedByBbs);
  EXPECT_NE(bbs.seen.find("Call again soon!"), std::string::npos) << bbs.seen;
  EXPECT_FALSE(door.Exists("VEXO_1.DAT"));
  EXPECT_FALSE(door.Exists("VEXO.ON"));
  EXPECT_NE(door.Read("MSG.ASC").find("Left before logging off"), std::string::npos);
  std::string log = door.Read("VEXO.LOG");
  EXPECT_TRUE(log.ends_with("V.E.X.O. - User selected to log off.\r\n")) << log;
}

// Two callers on two nodes of one door directory: the second is shown who
// has the door and goes back to the BBS with 14; once the first has quit,
// the second gets in.
TEST_F(StandInCall, ASecondNodeIsRefusedWhileTheFirstPlays) {
  for (DoorIo io : {DoorIo::Pty, DoorIo::ConnectBack}) {
    SCOPED_TRACE(NameOf(io));
    StandInBbs first(door, Setup(io, "1"));
    ASSERT_TRUE(ToMenu(first)) << first.seen << first.Errors();

    StandInBbs refused(door, Setup(io, "2"));
    ASSERT_TRUE(refused.Start()) << refused.Errors();
    EXPECT_EQ(refused.Finish(), 14) << refused.seen << refused.Errors();
    EXPECT_NE(refused.seen.find("is currently being played by Jane Doe on another node."), std::string::npos)
        << refused.seen;

    first.Type("Q");
    EXPECT_EQ(first.Finish(), 0) << first.Errors();

    StandInBbs second(door, Setup(io, "2"));
    ASSERT_TRUE(ToMenu(second)) << second.seen << second.Errors();
    second.Type("Q");
    EXPECT_EQ(second.Finish(), 0) << second.Errors();
  }
}

// A BBS that converts its door's code page 437 for a UTF-8 caller passes the
// door's form feed on, which such a terminal does not take for a clear. Told
// that the door speaks UTF-8, with the door on /UTF8, it passes the door's
// own clear through to a UTF-8 caller and converts it back, a clear still,
// for a code page 437 caller.
TEST_F(StandInCall, ABbsThatConvertsGetsClearsThatClearWithUtf8) {
  struct Case {
    const char* what;
    Speaks door, caller;
    bool utf8Switch;
    bool formFeeds;
    std::string frame;  // the title's rule, as the caller's terminal gets it
  } cases[] = {
      {"code page 437 door, UTF-8 caller", Speaks::Cp437, Speaks::Utf8, false, true, "\u2550"},
      {"UTF-8 door, UTF-8 caller", Speaks::Utf8, Speaks::Utf8, true, false, "\u2550"},
      {"UTF-8 door, code page 437 caller", Speaks::Utf8, Speaks::Cp437, true, false, "\xcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BbsSetup setup = Setup(DoorIo::Pty);
    setup.door = c.door;
    setup.caller = c.caller;
    if (c.utf8Switch) setup.switches.push_back("/UTF8");
    StandInBbs bbs(door, setup);
    ASSERT_TRUE(ToMenu(bbs)) << bbs.seen << bbs.Errors();
    bbs.Type("Q");
    EXPECT_EQ(bbs.Finish(), 0) << bbs.Errors();

    EXPECT_EQ(bbs.seen.find('\f') != std::string::npos, c.formFeeds) << bbs.seen;
    if (!c.formFeeds) {
      EXPECT_NE(bbs.seen.find("\x1b[2J\x1b[H"), std::string::npos) << bbs.seen;
    }
    EXPECT_NE(bbs.seen.find(c.frame + c.frame + c.frame), std::string::npos) << bbs.seen;
  }
}

// A BBS that runs the door on a pty and gives it that pty as standard error
// too: the door's lines for the sysop (here: a file in the way of the watch
// socket) are kept from the caller's screen and go to the door's logs.
TEST_F(StandInCall, WithStandardErrorOnTheCallersPtyTheSysopsLinesGoToTheLogs) {
  door.Write("VEXO_1.SPY", "not a socket");
  BbsSetup setup = Setup(DoorIo::Pty);
  setup.errorsOnLine = true;
  StandInBbs bbs(door, setup);
  ASSERT_TRUE(ToMenu(bbs)) << bbs.seen;
  bbs.Type("Q");
  EXPECT_TRUE(bbs.Await("please wait ...")) << bbs.seen;
  EXPECT_EQ(bbs.Finish(), 0);

  EXPECT_EQ(bbs.seen.find("vexo:"), std::string::npos) << bbs.seen;
  const std::string said = "vexo: VEXO_1.SPY is not a socket; the local screen is not offered";
  EXPECT_NE(door.Read("VEXO.LOG").find("V.E.X.O. - " + said + "\r\n"), std::string::npos) << door.Read("VEXO.LOG");
  EXPECT_NE(door.Read("VEXO_ERR.LOG").find(said), std::string::npos) << door.Read("VEXO_ERR.LOG");
}

// The caller's keys on the BBS's pty are what they are on a socket: Alt and
// a command letter does nothing at the menu, and with /E a lone Escape in the
// editor is a bell, never an ESC on the caller's screen.
TEST_F(StandInCall, OnAPtyAltKeysAndALoneEscapeAreNoText) {
  BbsSetup setup = Setup(DoorIo::Pty);
  setup.switches.push_back("/E");
  StandInBbs bbs(door, setup);
  ASSERT_TRUE(ToMenu(bbs)) << bbs.seen;
  std::size_t before = bbs.seen.size();
  bbs.Type("\x1br\x1bq\x1bg");
  bbs.Await("never sent", 1);
  EXPECT_EQ(bbs.seen.substr(before), "");

  bbs.Type("E");
  ASSERT_TRUE(bbs.Await("1) ")) << bbs.seen;
  before = bbs.seen.size();
  bbs.Type("ab\x1b");
  bbs.Await("never sent", 1);
  bbs.Type("cd\x0c\r");
  ASSERT_TRUE(bbs.Await("2) ")) << bbs.seen;
  std::string echo = bbs.seen.substr(before);
  EXPECT_EQ(echo.find('\x1b'), std::string::npos) << echo;
  EXPECT_EQ(echo.find('\x0c'), std::string::npos) << echo;
  bbs.Type("\rY");
  ASSERT_TRUE(bbs.Await("Select a Command: ")) << bbs.seen;
  bbs.Type("Q");
  EXPECT_EQ(bbs.Finish(), 0);
  EXPECT_NE(door.Read("MSG.ASC").find("\r\n   abcd\r\n"), std::string::npos) << door.Read("MSG.ASC");
}

}  // namespace
}  // namespace integration
