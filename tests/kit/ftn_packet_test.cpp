// Packets and echomail texts against bytes laid out by hand from the public
// formats: the 58-byte type 2+ header with its capability word and swapped
// copy, the packed message, the CR-ended echomail text with its kludges,
// tear and origin lines, SEEN-BY and PATH.
#include "kit/ftn/packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kit::ftn;

// Little-endian 16-bit words and raw bytes, in the order given.
struct Bytes {
  std::string s;
  Bytes& W(std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
    return *this;
  }
  Bytes& B(std::string_view raw) {
    s.append(raw);
    return *this;
  }
  Bytes& Z(std::size_t n) {
    s.append(n, '\0');
    return *this;
  }
};

Address A(const char* text) {
  Address a;
  EXPECT_TRUE(ParseAddress(text, a)) << text;
  return a;
}

// Node 1:103/705 to 1:103/1, 21 Dec 2026 11:42:07, password "SeCrEt".
std::string HandMadeHeader(std::uint16_t origNetField, std::uint16_t auxNet, std::uint16_t origPoint) {
  Bytes b;
  b.W(705).W(1).W(2026).W(11).W(21).W(11).W(42).W(7).W(0).W(2).W(origNetField).W(103);
  b.B("\xFE").B("\x02").B(std::string("SeCrEt\0\0", 8));
  b.W(1).W(1).W(auxNet).W(0x0100).Z(1).B("\x0F").W(0x0001).W(1).W(1).W(origPoint).W(0).Z(4);
  return b.s;
}

PacketHeader Header(const char* from) {
  PacketHeader h;
  h.from = A(from);
  h.to = A("1:103/1");
  h.year = 2026, h.month = 11, h.day = 21, h.hour = 11, h.minute = 42, h.second = 7;
  h.password = "SeCrEt";
  h.revisionMajor = 2, h.revisionMinor = 15;
  return h;
}

TEST(FtnPacket, TheHeaderIsTheTypeTwoPlusLayout) {
  EXPECT_EQ(WriteHeader(Header("1:103/705")), HandMadeHeader(103, 0, 0));
  EXPECT_EQ(WriteHeader(Header("1:103/705")).size(), kHeaderSize);
  // A point writes no net in the type 2 field; the auxiliary field has it.
  EXPECT_EQ(WriteHeader(Header("1:103/705.3")), HandMadeHeader(0xFFFF, 103, 3));

  for (const char* from : {"1:103/705", "1:103/705.3"}) {
    Packet p;
    std::string why;
    ASSERT_TRUE(ReadPacket(WritePacket(Packet{Header(from), {}}), p, why)) << why;
    EXPECT_TRUE(p.header.twoPlus);
    EXPECT_EQ(AddressText(p.header.from), from);
    EXPECT_EQ(AddressText(p.header.to), "1:103/1");
    EXPECT_EQ(p.header.password, "SeCrEt");
    EXPECT_EQ(p.header.month, 11);
    EXPECT_TRUE(p.messages.empty());
  }
}

TEST(FtnPacket, ACapabilityWordWithoutItsSwappedCopyIsAPlainTypeTwoHeader) {
  struct Case {
    const char* what;
    std::uint16_t copy, capability;
    bool twoPlus;
  } cases[] = {
      {"2+", 0x0100, 0x0001, true},
      {"no capability", 0x0000, 0x0000, false},
      {"copy not swapped", 0x0001, 0x0001, false},
      {"another bundle type only", 0x0200, 0x0002, false},
  };
  for (const Case& c : cases) {
    std::string bytes = HandMadeHeader(103, 0, 0) + std::string(2, '\0');
    bytes[40] = static_cast<char>(c.copy & 0xFF), bytes[41] = static_cast<char>(c.copy >> 8);
    bytes[44] = static_cast<char>(c.capability & 0xFF), bytes[45] = static_cast<char>(c.capability >> 8);
    // The type 2 zone fields say 2, the 2+ ones 1: which is read shows the type.
    bytes[34] = 2, bytes[36] = 2;
    Packet p;
    std::string why;
    ASSERT_TRUE(ReadPacket(bytes, p, why)) << c.what << ": " << why;
    EXPECT_EQ(p.header.twoPlus, c.twoPlus) << c.what;
    EXPECT_EQ(p.header.from.zone, c.twoPlus ? 1 : 2) << c.what;
  }
}

TEST(FtnPacket, APackedMessageIsItsFixedPartThenFourNulEndedFields) {
  PackedMessage m;
  m.origNode = 705, m.destNode = 1, m.origNet = 103, m.destNet = 103;
  m.dateTime = MessageDateTime(2026, 12, 21, 9, 5, 0);
  m.toName = "All";
  m.fromName = "J\x9argen \x84lm";  // code page 437 letters pass as they are
  m.subject = "";
  m.text = "";  // a 0-length body
  Bytes b;
  b.W(2).W(705).W(1).W(103).W(103).W(0).W(0).B(std::string("21 Dec 26  09:05:00\0", 20));
  b.B(std::string("All\0J\x9argen \x84lm\0\0\0", 17));
  EXPECT_EQ(m.dateTime, "21 Dec 26  09:05:00");
  EXPECT_EQ(WriteMessage(m), b.s);

  Packet p;
  std::string why;
  std::string bytes = WritePacket(Packet{Header("1:103/705"), {m, m}});
  EXPECT_EQ(bytes, HandMadeHeader(103, 0, 0) + b.s + b.s + std::string(2, '\0'));
  ASSERT_TRUE(ReadPacket(bytes, p, why)) << why;
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(p.messages[1].fromName, m.fromName);
  EXPECT_EQ(p.messages[1].dateTime, m.dateTime);
  EXPECT_EQ(p.messages[1].text, "");
}

TEST(FtnPacket, APacketThatIsNotWholeIsRefused) {
  PackedMessage m;
  m.fromName = "Anna";
  m.toName = "All";
  m.text = "AREA:VEXO\rHello\r";
  std::string good = WritePacket(Packet{Header("1:103/705"), {m}});
  std::string longName = good;
  longName.replace(kHeaderSize + 34, 4, std::string(40, 'x'));  // "All" and its NUL
  std::string typeThree = good;
  typeThree[kHeaderSize] = 3;
  std::string typeOne = good;
  typeOne[18] = 1;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"half a header", good.substr(0, 30)},
      {"no end mark", good.substr(0, good.size() - 2)},
      {"half an end mark", good.substr(0, good.size() - 1)},
      {"cut in the text", good.substr(0, good.size() - 8)},
      {"cut in the fixed part", good.substr(0, kHeaderSize + 10)},
      {"a name of 40 characters", longName},
      {"a message of type 3", typeThree},
      {"a packet of type 1", typeOne},
  };
  for (const Case& c : cases) {
    Packet p;
    std::string why;
    EXPECT_FALSE(ReadPacket(c.bytes, p, why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

TEST(FtnPacket, TheEchomailTextIsAreaKludgesLinesTearOriginSeenByAndPath) {
  EchoMessage e;
  e.area = "VEXO";
  e.kludges = {"MSGID: 1:103/705 6a1b2c3d", "PID: VEXO 2.15", "TZUTC: -0500", "CHRS: CP437 2",
               "PATH: 103/705"};
  e.lines = {"Gr\x81\xE1" "e aus \x8E" "rzen", "--- not the tear line", ""};
  e.tearLine = "--- VEXO 2.15";
  e.originLine = " * Origin: The Lantern Room (1:103/705)";
  e.seenBy = NetNodeLines("SEEN-BY: ", {A("1:103/1"), A("1:103/705"), A("1:104/2")});
  std::string text = WriteEchoText(e);
  EXPECT_EQ(text,
            "AREA:VEXO\r\x01MSGID: 1:103/705 6a1b2c3d\r\x01PID: VEXO 2.15\r\x01TZUTC: -0500\r"
            "\x01" "CHRS: CP437 2\rGr\x81\xE1" "e aus \x8E" "rzen\r--- not the tear line\r\r--- VEXO 2.15\r"
            " * Origin: The Lantern Room (1:103/705)\rSEEN-BY: 103/1 705 104/2\r\x01PATH: 103/705\r");

  EchoMessage back;
  ASSERT_TRUE(ReadEchoText(text, back));
  EXPECT_EQ(back.area, "VEXO");
  EXPECT_EQ(back.lines, e.lines);
  EXPECT_EQ(back.tearLine, e.tearLine);
  EXPECT_EQ(back.originLine, e.originLine);
  EXPECT_EQ(back.seenBy, e.seenBy);
  EXPECT_EQ(KludgeValue(back, "MSGID"), "1:103/705 6a1b2c3d");
  EXPECT_EQ(KludgeValue(back, "PATH"), "103/705");
  EXPECT_EQ(KludgeValue(back, "REPLY"), "");

  std::string name;
  Address origin;
  ASSERT_TRUE(SplitOrigin(back.originLine, name, origin));
  EXPECT_EQ(name, "The Lantern Room");
  EXPECT_EQ(AddressText(origin), "1:103/705");
  EXPECT_TRUE(SplitOrigin(" * Origin: A (Room) (2:5/6.7@fidonet)", name, origin));
  EXPECT_EQ(name, "A (Room)");
  EXPECT_EQ(AddressText(origin), "2:5/6.7");

  EXPECT_FALSE(ReadEchoText("Netmail, no area\r", back));
}

TEST(FtnPacket, AnEmptyEchomailBodyReadsAsNoLines) {
  EchoMessage back;
  ASSERT_TRUE(ReadEchoText("AREA:VEXO \r\x01MSGID: 1:1/1 00000001\r--- \r * Origin: X (1:1/1)\rSEEN-BY: 1/1\r",
                           back));
  EXPECT_EQ(back.area, "VEXO");
  EXPECT_TRUE(back.lines.empty());
  EXPECT_EQ(back.tearLine, "--- ");
}

TEST(FtnPacket, SeenByLinesKeepTheNetOnceAndStayWithin79Characters) {
  std::vector<Address> many;
  for (std::uint16_t n = 1; n <= 40; ++n) many.push_back(Address{1, static_cast<std::uint16_t>(n <= 30 ? 5 : 6), static_cast<std::uint16_t>(n * 100), 0});
  std::vector<std::string> lines = NetNodeLines("SEEN-BY: ", many);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 14), "5/100 200 300 ");
  for (const std::string& l : lines) EXPECT_LE(l.size() + 9, 79u) << l;
  // Each line names its first net in full.
  EXPECT_EQ(lines[1].find('/'), lines[1].find_first_of("/ ") );
}

TEST(FtnPacket, Addresses) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"1:103/705", true}, {"21:1/100.7", true}, {"1:103", false}, {"103/705", false},
      {"1:103/705.", false}, {"0:1/1", false}, {"1:70000/1", false}, {" 1:1/1", false}, {"1:1/1x", false},
  };
  for (const Case& c : cases) {
    Address a;
    EXPECT_EQ(ParseAddress(c.text, a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(AddressText(a), c.text);
    }
  }
}

}  // namespace
