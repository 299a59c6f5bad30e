// The telnet side of a caller's connection. Bytes from the door leave with
// 255 doubled; the client's option negotiation is answered here and never
// reaches the door. A client's end of line (CR LF or CR NUL) reaches the door
// as it came; the serial driver makes one Return of it on every kind of line.
#pragma once

#include <array>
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
  // Where the incoming stream stands in the command syntax, as far as needed
  // to take subnegotiations and repeated requests out of it (see
  // telnet_link_linux.cpp).
  enum class Syntax : std::uint8_t { Data, Iac, Option, SubOption, Sub, SubIac };
  Syntax syntax = Syntax::Data;
  std::uint8_t verb = 0;  // of the option request being read
  // The client's last request (WILL..DONT) for each option, about its side
  // [0] and ours [1]; 0 for none.
  std::array<std::array<std::uint8_t, 256>, 2> lastRequest{};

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
