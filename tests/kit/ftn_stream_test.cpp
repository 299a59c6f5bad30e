// The packet reader a message at a time against the whole-packet read, the
// body lines' escape both ways, message digests, and the message dates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/ftn/body_lines.h"
#include "kit/ftn/dates.h"
#include "kit/ftn/message_id.h"
#include "kit/ftn/packet.h"
#include "kit/ftn/packet_reader.h"

namespace {

using namespace kit::ftn;

// Hands out a few bytes at a time, as a pipe or a bundle's entry may.
class Trickle : public ByteSource {
 public:
  Trickle(std::string bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  bool Read(char* buffer, std::size_t size, std::size_t& got) override {
    got = std::min({size, step_, bytes_.size() - at_});
    bytes_.copy(buffer, got, at_);
    at_ += got;
    return true;
  }

 private:
  std::string bytes_;
  std::size_t step_, at_ = 0;
};

PackedMessage Message(const std::string& from, const std::string& text) {
  PackedMessage m;
  m.fromName = from;
  m.toName = "All";
  m.subject = "Hello";
  m.dateTime = "21 Dec 26  10:00:00";
  m.text = text;
  return m;
}

Packet ThreePackets() {
  Packet p;
  ParseAddress("1:1/2", p.header.from);
  ParseAddress("1:1/1", p.header.to);
  p.header.password = "pw";
  p.messages = {Message("Ann", "AREA:VEXO\rone\r"), Message("Bob", std::string(300, 'x')),
                Message("Cy", "AREA:VEXO\rthree\r")};
  return p;
}

TEST(FtnStream, AMessageAtATimeReadsWhatTheWholeReadDoesWhateverThePieces) {
  std::string bytes = WritePacket(ThreePackets());
  for (std::size_t step : {1u, 7u, 58u, 100000u}) {
    Trickle source(bytes, step);
    PacketReader reader(source, 1000);
    PacketHeader h;
    std::string why;
    ASSERT_TRUE(reader.ReadHeader(h, why)) << why;
    EXPECT_EQ(h.password, "pw");
    std::vector<std::string> from;
    PackedMessage m;
    while (reader.Next(m, why) == PacketReader::Step::Message) from.push_back(m.fromName + ":" + m.text);
    EXPECT_EQ(from, (std::vector<std::string>{"Ann:AREA:VEXO\rone\r", "Bob:" + std::string(300, 'x'),
                                              "Cy:AREA:VEXO\rthree\r"}))
        << step;
  }
}

TEST(FtnStream, ATextPastTheLimitIsPassedOverAndTheNextMessageRead) {
  Trickle source(WritePacket(ThreePackets()), 13);
  PacketReader reader(source, 299);
  PacketHeader h;
  std::string why;
  ASSERT_TRUE(reader.ReadHeader(h, why));
  PackedMessage m;
  EXPECT_EQ(reader.Next(m, why), PacketReader::Step::Message);
  EXPECT_EQ(reader.Next(m, why), PacketReader::Step::TooLong);
  EXPECT_EQ(m.fromName, "Bob");
  EXPECT_TRUE(m.text.empty());
  EXPECT_NE(why.find("longer than 299"), std::string::npos) << why;
  EXPECT_EQ(reader.Next(m, why), PacketReader::Step::Message);
  EXPECT_EQ(m.fromName, "Cy");
  EXPECT_EQ(reader.Next(m, why), PacketReader::Step::End);
}

TEST(FtnStream, APacketCutAnywhereIsBrokenNotEnded) {
  std::string bytes = WritePacket(ThreePackets());
  for (std::size_t cut = kHeaderSize; cut < bytes.size(); cut += 11) {
    Trickle source(bytes.substr(0, cut), 5);
    PacketReader reader(source, 100000);
    PacketHeader h;
    std::string why;
    ASSERT_TRUE(reader.ReadHeader(h, why));
    PackedMessage m;
    PacketReader::Step step;
    while ((step = reader.Next(m, why)) == PacketReader::Step::Message) {
    }
    EXPECT_EQ(step, PacketReader::Step::Broken) << cut;
    EXPECT_FALSE(why.empty());
  }
}

TEST(FtnStream, ControlShapedLinesGoOutEscapedAndComeBackAsTyped) {
  struct Case {
    std::string typed, sent;
  } cases[] = {
      {"AREA:OTHER", " AREA:OTHER"},
      {"SEEN-BY: 1/1", " SEEN-BY: 1/1"},
      {"---", " ---"},
      {"--- my tear", " --- my tear"},
      {"----------", " ----------"},
      {" * Origin: Fake (9:9/9)", "  * Origin: Fake (9:9/9)"},
      {"\x01MSGID: 9:9/9 1", " \x01MSGID: 9:9/9 1"},
      // Already looking escaped: one blank more, so it comes back whole.
      {" AREA:OTHER", "  AREA:OTHER"},
      {"   --- x", "    --- x"},
      {"  * Origin: x", "   * Origin: x"},
      // Plain text is left as it is.
      {"Hello -- there", "Hello -- there"},
      {"  indented", "  indented"},
      {"* Origin: not one", "* Origin: not one"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeBodyLine(c.typed), c.sent) << c.typed;
    EXPECT_EQ(UnescapeBodyLine(c.sent), c.typed) << c.typed;
  }
}

TEST(FtnStream, ADigestKnowsAMessageByItsHeaderAndBodyNotByTheWayItCame) {
  PackedMessage m = Message("Ann", "");
  EchoMessage e;
  e.area = "VEXO";
  e.lines = {"one", "two"};
  e.originLine = " * Origin: Far (1:1/2)";
  std::string digest = MessageDigest(m, e);
  EXPECT_EQ(digest.rfind("digest:", 0), 0u);
  EXPECT_EQ(digest.size(), 7u + 16u);
  EchoMessage routed = e;
  routed.seenBy = {"1/2 3"};
  routed.kludges = {"PATH: 1/2"};
  EXPECT_EQ(MessageDigest(m, routed), digest);
  // Lines joined differently are another message.
  EchoMessage joined = e;
  joined.lines = {"onetwo"};
  EXPECT_NE(MessageDigest(m, joined), digest);
  PackedMessage later = m;
  later.dateTime = "21 Dec 26  10:00:01";
  EXPECT_NE(MessageDigest(later, e), digest);
}

TEST(FtnStream, MessageDatesReadAsUtcSecondsAndUnreadableOnesSortFirst) {
  struct Case {
    const char* date;
    const char* zone;
    std::int64_t seconds;
  } cases[] = {
      {"01 Jan 80  00:00:00", "0000", 315532800},
      {"21 Dec 26  10:00:00", "", 1797847200},
      {"21 Dec 26  10:00:00", "0100", 1797847200 - 3600},
      {"21 Dec 26  10:00:00", "-0530", 1797847200 + 5 * 3600 + 1800},
      {"29 Feb 24  23:59:59", "0000", 1709251199},
      {"31 Dec 79  00:00:00", "", 3471206400},  // 79 is 2079, 80 is 1980
      {"21 Dxx 26  10:00:00", "", 0},
      {"21 Dec 26  1O:00:00", "", 0},
      {"21 Dec 26", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(UtcSeconds(c.date, c.zone), c.seconds) << c.date << " " << c.zone;
  EXPECT_EQ(ZoneMinutes("+0100"), 60);
  EXPECT_EQ(ZoneMinutes("01:00"), 0);
  EXPECT_EQ(ZoneText(-330), "-0530");
  EXPECT_EQ(NewMessageId(Address{1, 2, 3, 0}, 0x10, {"1:2/3 000000ff", "1:2/4 ffffffff", "1:2/3 zz"}),
            "1:2/3 00000100");
}

}  // namespace
