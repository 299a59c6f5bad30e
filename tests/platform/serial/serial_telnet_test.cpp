// The telnet layer on its own: what the door gets and what the client is
// answered, however the stream is cut into reads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "platform/serial/telnet_link_linux.h"

namespace {

using platform::TelnetLink;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

struct Stream {
  std::string input;
  std::string door;
  std::string wire;
};

// A client's opening and a little typing: options we take, options we refuse,
// a subnegotiation, an escaped 255, both end-of-line pairs (which pass as
// they are), and a repeated request that must go unanswered.
Stream ClientSession() {
  Stream s;
  s.input = Bytes({IAC, DO, ECHO}) + "ab" + Bytes({IAC, WILL, TTYPE, IAC, DO, SGA}) + "\r\n" +
            Bytes({IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE}) + "c\r" + Bytes({0}) + "d" + Bytes({IAC, IAC}) +
            Bytes({IAC, DO, ECHO, IAC, DONT, NAWS}) + "\r\r\ne";
  s.door = "ab\r\nc\r" + Bytes({0}) + "d" + Bytes({255}) + "\r\r\ne";
  s.wire = Bytes({IAC, WILL, ECHO, IAC, DONT, TTYPE, IAC, WILL, SGA});
  return s;
}

TEST(TelnetLink, SessionSplitAtEveryByteBoundary) {
  Stream s = ClientSession();
  for (std::size_t cut = 0; cut <= s.input.size(); ++cut) {
    TelnetLink link;
    std::string door, wire;
    TelnetReceive(link, std::string_view(s.input).substr(0, cut), door, wire);
    TelnetReceive(link, std::string_view(s.input).substr(cut), door, wire);
    EXPECT_EQ(door, s.door) << "cut at " << cut;
    EXPECT_EQ(wire, s.wire) << "cut at " << cut;
  }
}

TEST(TelnetLink, SessionOneByteAtATime) {
  Stream s = ClientSession();
  TelnetLink link;
  std::string door, wire;
  for (char c : s.input) TelnetReceive(link, std::string_view(&c, 1), door, wire);
  EXPECT_EQ(door, s.door);
  EXPECT_EQ(wire, s.wire);
}

// Each request is answered as libtelnet's option table says, but the same
// request twice running gets at most one answer, however often it comes.
TEST(TelnetLink, ARepeatedRequestIsAnsweredOnce) {
  std::string do99 = Bytes({IAC, DO, 99}), willType = Bytes({IAC, WILL, TTYPE});
  std::string flood;
  for (int i = 0; i < 1000; ++i) flood += do99;
  std::string willBinary = Bytes({IAC, WILL, BINARY}), wontBinary = Bytes({IAC, WONT, BINARY});
  struct Case {
    std::string input;
    std::string wire;
  } cases[] = {
      {flood, Bytes({IAC, WONT, 99})},
      {willType + willType + Bytes({IAC, WONT, TTYPE}) + willType, Bytes({IAC, DONT, TTYPE, IAC, DONT, TTYPE})},
      {willBinary + wontBinary + willBinary + wontBinary, Bytes({IAC, DO, BINARY, IAC, DONT, BINARY, IAC, DO, BINARY,
                                                                 IAC, DONT, BINARY})},
      // One side's request does not stand for the other's.
      {do99 + Bytes({IAC, WILL, 99}) + do99, Bytes({IAC, WONT, 99, IAC, DONT, 99})},
  };
  for (const Case& c : cases) {
    TelnetLink link;
    std::string door, wire;
    TelnetReceive(link, c.input, door, wire);
    EXPECT_EQ(wire, c.wire);
    EXPECT_EQ(door, "");
  }
}

TEST(TelnetLink, SendDoublesOnly255) {
  TelnetLink link;
  std::string wire;
  TelnetSend(link, std::string("a\xff\r\n\0b", 6), wire);
  EXPECT_EQ(wire, std::string("a\xff\xff\r\n\0b", 7));

  // 255s at either end and side by side, and nothing at all.
  const std::pair<std::string, std::string> cases[] = {
      {"\xff", "\xff\xff"},
      {"\xff\xffx\xff", "\xff\xff\xff\xffx\xff\xff"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& [sent, onWire] : cases) {
    wire.clear();
    TelnetSend(link, sent, wire);
    EXPECT_EQ(wire, onWire) << sent;
  }
}

TEST(TelnetLink, AnnounceOffersEchoSgaAndBinary) {
  TelnetLink link;
  std::string wire, door;
  TelnetAnnounce(link, wire);
  EXPECT_EQ(wire, Bytes({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY}));

  // The client agreeing is the end of it: no second round.
  wire.clear();
  TelnetReceive(link, Bytes({IAC, DO, ECHO, IAC, DO, SGA, IAC, DO, BINARY, IAC, WILL, BINARY}), door, wire);
  EXPECT_EQ(wire, "");
  EXPECT_EQ(door, "");
}

// Junk from the line: runs of command bytes, unterminated subnegotiations,
// commands after IAC that mean nothing. It must not crash, and plain data
// after a clean end of subnegotiation still comes through.
TEST(TelnetLink, SurvivesMalformedCommands) {
  std::mt19937 random(1954);
  const int pool[] = {IAC, IAC, IAC, SB, SE, WILL, WONT, DO, DONT, 0, 13, 10, 'x', 200, 24, 31, 86};
  for (int round = 0; round < 50; ++round) {
    TelnetLink link;
    std::string door, wire;
    std::string junk;
    for (int i = 0; i < 2000; ++i) junk.push_back(static_cast<char>(pool[random() % std::size(pool)]));
    for (std::size_t at = 0; at < junk.size(); at += 7) {
      TelnetReceive(link, std::string_view(junk).substr(at, 7), door, wire);
    }

    door.clear();
    TelnetReceive(link, Bytes({'q', IAC, SE, IAC, SE}) + "ok", door, wire);
    EXPECT_NE(door.find("ok"), std::string::npos) << "round " << round;
  }
}

// A client that starts a compressed stream we never agreed to (also from
// inside another subnegotiation) still has its plain typing delivered, however
// the stream is cut.
TEST(TelnetLink, UnagreedCompressionLosesNoInput) {
  constexpr int COMPRESS2 = 86;
  const std::string inputs[] = {
      Bytes({IAC, SB, COMPRESS2, IAC, SE}) + "hello" + "world",
      Bytes({IAC, SB, NAWS, 0, IAC, SB, COMPRESS2, IAC, SE}) + "hello" + "world",
  };
  for (const std::string& input : inputs) {
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      TelnetLink link;
      std::string door, wire;
      TelnetReceive(link, std::string_view(input).substr(0, cut), door, wire);
      TelnetReceive(link, std::string_view(input).substr(cut), door, wire);
      EXPECT_EQ(door, "helloworld") << "cut at " << cut;
    }
  }
}

}  // namespace
