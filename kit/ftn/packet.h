// FidoNet packets, byte for byte. A packet is a 58-byte header (type 2, with
// the type 2+ fields: the zones and points, and the capability word with its
// byte-swapped copy), then packed messages, each a 14-byte fixed part, the
// date, three NUL-ended names and the NUL-ended text, and two NUL bytes at
// the end. All numbers are 16-bit little-endian. An echomail text is CR-ended
// lines: the area line first, kludge lines behind a Ctrl-A, the text, the
// tear line, the origin line, SEEN-BY lines and the PATH kludge.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit::ftn {

struct Address {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
  friend bool operator==(const Address&, const Address&) = default;
};

// "zone:net/node" or "zone:net/node.point", nothing around it.
bool ParseAddress(std::string_view text, Address& address);
// The point is written only when there is one.
std::string AddressText(const Address& address);

struct PacketHeader {
  Address from, to;
  // Month 0 for January, as the header counts.
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string password;  // at most 8 characters
  std::uint16_t productCode = 0xFE;
  std::uint8_t revisionMajor = 0, revisionMinor = 0;
  // Set by the reader when the capability word says type 2+; the writer
  // always writes 2+.
  bool twoPlus = true;
};

struct PackedMessage {
  std::uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0;
  std::uint16_t attribute = 0, cost = 0;
  std::string dateTime;  // "DD Mon YY  HH:MM:SS"
  std::string toName, fromName, subject, text;
};

struct Packet {
  PacketHeader header;
  std::vector<PackedMessage> messages;
};

inline constexpr std::size_t kHeaderSize = 58;

std::string WriteHeader(const PacketHeader& header);
std::string WriteMessage(const PackedMessage& message);
// Header, messages and the two NUL bytes that end a packet.
std::string WritePacket(const Packet& packet);

// The whole packet or nothing: false, with the reason in words, for a packet
// that is short, of another type, or has a message cut off or unended.
bool ReadPacket(std::string_view bytes, Packet& packet, std::string& reason);

// The date field of a packed message.
std::string MessageDateTime(int year, int month, int day, int hour, int minute, int second);

struct EchoMessage {
  std::string area;
  // Kludge lines without their Ctrl-A ("MSGID: 1:2/3 0000abcd"), in order,
  // PATH and the ones behind the text included.
  std::vector<std::string> kludges;
  std::vector<std::string> lines;
  std::string tearLine;    // "--- VEXO 2.15", empty when there is none
  std::string originLine;  // " * Origin: ...", empty when there is none
  std::vector<std::string> seenBy;  // the lines without "SEEN-BY: "
};

// The text of an echomail message: the area line, the kludges that go before
// the text (all but PATH), the lines, tear and origin lines, SEEN-BY, and PATH.
std::string WriteEchoText(const EchoMessage& message);
// False when the text has no area line, so is no echomail.
bool ReadEchoText(std::string_view text, EchoMessage& message);

// The value of the first kludge of that name ("MSGID"), empty when none.
std::string KludgeValue(const EchoMessage& message, std::string_view name);
// The text and the address of an origin line: " * Origin: The Room (1:2/3)".
bool SplitOrigin(std::string_view originLine, std::string& text, Address& address);
// SEEN-BY or PATH entries of 2D addresses, the net left out where it repeats,
// in lines of at most 79 characters with the given prefix.
std::vector<std::string> NetNodeLines(std::string_view prefix, const std::vector<Address>& nodes);

}  // namespace kit::ftn
