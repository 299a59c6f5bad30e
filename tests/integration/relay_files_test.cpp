// What the relay keeps and shows. What another BBS sends reaches the sysop
// only as text: the toss's lines, VEXONET.LOG and --history show its control
// bytes as stand-ins, and --history speaks the terminal's character set. The
// seen list outlives any number of newer messages; a damaged history is set
// aside, not written over; the files of the door before still read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/ftn/packet.h"
#include "tests/integration/door_runner.h"

namespace integration {
namespace {

struct Door {
  Node node;

  Door() {
    node.Write("VEXO.CFG", TestConfig({{2, "The Lantern Room"}}));
    node.Write("VEXONET.CFG", CrLf({"Address 1:1/1", "Uplink 1:1/2", "Outbound " + node.Path("out"),
                                    "Inbound " + node.Path("in"), "Password Secret1"}));
    std::filesystem::create_directories(node.Path("out"));
    std::filesystem::create_directories(node.Path("in"));
  }

  DoorRun Command(const std::string& mode, const std::string& locale = "C") {
    DoorOptions o;
    o.directory = "/";
    o.args = {mode, node.dir};
    o.env = {{"LC_ALL", locale}};
    return RunDoor(o);
  }

  void Packet(const std::string& name, const std::vector<kit::ftn::PackedMessage>& messages) {
    kit::ftn::Packet p;
    kit::ftn::ParseAddress("1:1/2", p.header.from);
    kit::ftn::ParseAddress("1:1/1", p.header.to);
    p.header.password = "Secret1";
    p.messages = messages;
    node.Write("in/" + name, kit::ftn::WritePacket(p));
  }
  void Packet(const std::string& name, const std::string& from, const std::string& date, const std::string& text) {
    kit::ftn::PackedMessage m;
    m.fromName = from;
    m.toName = "All";
    m.dateTime = date;
    m.text = text;
    Packet(name, std::vector<kit::ftn::PackedMessage>{m});
  }
};

// Control bytes a terminal or a log reader would act on; line ends only
// where the door ends its lines.
void ExpectNoRawControls(const std::string& what, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool lineEnd = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    EXPECT_TRUE(c >= 32 || lineEnd) << what << ": byte " << int(c) << " at " << i << " in\n" << text;
  }
}

TEST(RelayFiles, APeersControlBytesReachNoTerminalAndNoLogRaw) {
  Door door;
  door.Packet("0001.pkt", "Eve\r\x1b[2J\x1b[6n", "21 Dec 26\r\n10:00",
              "AREA:VEXO\r\x01MSGID: 1:1/2 0000\x1b[6n\nLocal\nPending\r\x01TZUTC: 01\x1b" "00\r"
              "Hi \x1b[2J there\r--- x\r * Origin: Else\x1bwhere (1:1/2)\r");
  door.node.Write("in/x\x1b[2Jy\x07.pkt", "not a packet at all");

  DoorRun toss = door.Command("--toss");
  ASSERT_EQ(toss.exitCode, 0) << toss.output;
  ExpectNoRawControls("toss", toss.output);
  EXPECT_NE(toss.output.find("x^[[2Jy^G.pkt"), std::string::npos) << toss.output;

  std::string log = door.node.Read("VEXONET.LOG");
  ExpectNoRawControls("VEXONET.LOG", log);
  // A field from a packet is taken in with its control bytes blanked.
  EXPECT_NE(log.find("(1:1/2 0000 [6n Local Pending)"), std::string::npos) << log;

  DoorRun history = door.Command("--history");
  ASSERT_EQ(history.exitCode, 0) << history.output;
  ExpectNoRawControls("--history", history.output);
  // One foreign message, none of ours waiting to go out.
  EXPECT_EQ(history.output.find("(here)"), std::string::npos) << history.output;
  EXPECT_EQ(history.output.find("[not yet sent]"), std::string::npos) << history.output;
  EXPECT_NE(history.output.find("1* 21 Dec 26  10:00  "), std::string::npos) << history.output;
  EXPECT_EQ(history.output.find("2 "), std::string::npos) << history.output;
}

TEST(RelayFiles, TheHistoryIsListedInTheTerminalsCharacterSet) {
  Door door;
  door.Packet("0001.pkt", "J\x81rgen", "21 Dec 26  10:00:00",
              "AREA:VEXO\r\x01MSGID: 1:1/2 00000001\rGr\x81\xE1" "e \xFE\r--- x\r * Origin: Birke (1:1/2)\r");
  ASSERT_EQ(door.Command("--toss").exitCode, 0);

  struct Case {
    std::string locale, name, line;
  } cases[] = {
      {"C.UTF-8", "J\u00FCrgen", "Gr\u00FC\u00DFe \u25A0"},
      {"xx_XX.utf8", "J\u00FCrgen", "Gr\u00FC\u00DFe \u25A0"},  // named, not installed
      {"C", "J\x81rgen", "Gr\x81\xE1" "e \xFE"},
  };
  for (const Case& c : cases) {
    DoorRun history = door.Command("--history", c.locale);
    ASSERT_EQ(history.exitCode, 0) << history.output;
    EXPECT_NE(history.output.find(c.name + "  Birke  " + c.line), std::string::npos) << c.locale << "\n"
                                                                                      << history.output;
  }
}

kit::ftn::PackedMessage Numbered(int n) {
  kit::ftn::PackedMessage m;
  m.fromName = "Anna Lind";
  m.toName = "All";
  m.dateTime = "21 Dec 26  10:00:00";
  m.text = "AREA:VEXO\r\x01MSGID: 1:1/2 " + std::to_string(n) + "\rMessage " + std::to_string(n) +
           "\r--- x\r * Origin: Birke (1:1/2)\r";
  return m;
}

TEST(RelayFiles, AMessageSentAgainAfterThousandsOfNewerOnesIsNotAppliedAgain) {
  Door door;
  door.Packet("0001.pkt", {Numbered(0)});
  ASSERT_EQ(door.Command("--toss").exitCode, 0);
  std::vector<kit::ftn::PackedMessage> newer;
  for (int n = 1; n <= 2500; ++n) newer.push_back(Numbered(n));
  door.Packet("0002.pkt", newer);
  ASSERT_EQ(door.Command("--toss").exitCode, 0);

  door.Packet("0003.pkt", {Numbered(0), Numbered(2500)});
  DoorRun again = door.Command("--toss");
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_NE(again.output.find("0 new message(s), 2 seen before"), std::string::npos) << again.output;
  EXPECT_NE(door.node.Read("MSG.ASC").find("Message 2500"), std::string::npos);
}

TEST(RelayFiles, ADamagedHistoryIsSetAsideWholeAndTheTossGoesOn) {
  Door door;
  const std::string damaged = "Format 2\r\nMessage\r\nDate 21 Dec 26  09:00:00\r\nFrom Bo\r\nLine kept for the sysop";
  door.node.Write("VEXOHIST.DAT", damaged);
  door.Packet("0001.pkt", {Numbered(1)});

  DoorRun toss = door.Command("--toss");
  ASSERT_EQ(toss.exitCode, 0) << toss.output;
  const std::string said = "VEXOHIST.DAT is damaged at line 5 (a message cut off): set aside as VEXOHIST.BAD";
  EXPECT_NE(toss.output.find(said), std::string::npos) << toss.output;
  EXPECT_NE(door.node.Read("VEXONET.LOG").find(said), std::string::npos);
  EXPECT_EQ(door.node.Read("VEXOHIST.BAD"), damaged);
  DoorRun history = door.Command("--history");
  EXPECT_NE(history.output.find("1* 21 Dec 26  10:00:00  Anna Lind  Birke  Message 1"), std::string::npos)
      << history.output;
}

TEST(RelayFiles, TheFilesOfTheDoorBeforeStillRead) {
  Door door;
  door.node.Write("VEXOHIST.DAT", "Message\r\nDate 21 Dec 26  09:00:00\r\nZone 0100\r\nFrom Bo\r\nBbs Here\r\n"
                                  "Id 1:1/1 00000001\r\nLocal\r\nLine C:\\DOORS\\ is mine\r\nEnd\r\n");
  door.node.Write("VEXOSEEN.DAT", "1:1/2 1\r\n");
  door.Packet("0001.pkt", {Numbered(1), Numbered(2)});

  DoorRun toss = door.Command("--toss");
  ASSERT_EQ(toss.exitCode, 0) << toss.output;
  EXPECT_NE(toss.output.find("1 new message(s), 1 seen before"), std::string::npos) << toss.output;
  DoorRun history = door.Command("--history");
  EXPECT_NE(history.output.find("2  21 Dec 26  09:00:00  Bo  (here)  C:\\DOORS\\ is mine"), std::string::npos)
      << history.output;
  EXPECT_EQ(door.node.Read("VEXOSEEN.DAT").rfind("Format 2\r\nSeen ", 0), 0u);
  EXPECT_FALSE(door.node.Exists("VEXOHIST.BAD"));
}

}  // namespace
}  // namespace integration
