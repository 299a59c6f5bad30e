// Fuzz target: the telnet side of a caller's connection, fed what a client
// sends. However the bytes arrive in reads, the door sees the same data and
// the client gets the same replies; the door never sees more bytes than came
// in; and whatever the door sends comes out of the client's parser unchanged.
//
// Input: byte 0 gives the number of cuts (bits 0-2) and whether we opened
// with our own negotiation first (bit 3), as a listening door does; the next
// bytes are the cut positions; the rest is what the client sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial/telnet_link_linux.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::Require;
using fuzz::Split;
using fuzz::TakeSplit;

struct Side {
  platform::TelnetLink link;
  std::string door;
  std::string wire;
};

void Open(Side& side, bool announce) {
  if (announce) platform::TelnetAnnounce(side.link, side.wire);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Split split = TakeSplit(data, size);
  // The bit above the cut count says whether we opened with our offers.
  bool announce = size > 0 && (data[0] & 8) != 0;

  Side whole;
  Open(whole, announce);
  platform::TelnetReceive(whole.link, split.stream, whole.door, whole.wire);
  Require(whole.door.size() <= split.stream.size());

  Side pieces;
  Open(pieces, announce);
  std::size_t from = 0;
  for (std::size_t cut : split.cuts) {
    platform::TelnetReceive(pieces.link, split.stream.substr(from, cut - from), pieces.door,
                            pieces.wire);
    from = cut;
  }
  platform::TelnetReceive(pieces.link, split.stream.substr(from), pieces.door, pieces.wire);
  Require(whole.door == pieces.door);
  Require(whole.wire == pieces.wire);
  Require(whole.link.lastRequest == pieces.link.lastRequest);

  // The door's bytes, sent after all that, reach the client intact.
  std::string sent;
  platform::TelnetSend(whole.link, split.stream, sent);
  Side client;
  platform::TelnetReceive(client.link, sent, client.door, client.wire);
  Require(client.door == split.stream);
  return 0;
}
