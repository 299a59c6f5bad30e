// The telnet side of a caller's connection. Bytes from the door leave with
// 255 doubled; the client's option negotiation is answered here and never
// reaches the door; outside binary mode the client's end of line (CR LF or
// CR NUL) comes in as the lone CR a modem caller's terminal would send.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct telnet_t;

namespace platform {

struct TelnetLink {
  telnet_t* telnet = nullptr;
  // Where the protocol's output goes during one call: wire bytes for the
  // connection (data and our replies) and data bytes for the door.
  std::string* wire = nullptr;
  std::string* door = nullptr;
  // The client has agreed to send in binary, so its CRs are plain data.
  bool clientBinary = false;
  // The previous data byte was a CR: a following LF or NUL is its partner.
  bool afterCr = false;
  // Where the incoming stream stands in the command syntax, as far as needed
  // to take subnegotiations out of it (see telnet_link.cpp).
  enum class Syntax : std::uint8_t { Data, Iac, Option, SubOption, Sub, SubIac };
  Syntax syntax = Syntax::Data;

  TelnetLink();
  ~TelnetLink();
  TelnetLink(const TelnetLink&) = delete;
  TelnetLink& operator=(const TelnetLink&) = delete;
};

// The opening a server makes when it takes a call itself: we echo, we
// suppress go-ahead, and both sides go binary.
void TelnetAnnounce(TelnetLink& link, std::string& wire);
void TelnetSend(TelnetLink& link, std::string_view bytes, std::string& wire);
// How many bytes from the start go to the wire as they are: those before the
// first 255.
std::size_t TelnetPlainPart(std::string_view bytes);
// Any split of the stream is fine: the parser's state carries over.
void TelnetReceive(TelnetLink& link, std::string_view bytes, std::string& door, std::string& wire);

}  // namespace platform
