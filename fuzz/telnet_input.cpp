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

#include "platform/telnet_link.h"

namespace {

// A broken promise is a crash for the fuzzer, with the line that says which.
void Require(bool condition, unsigned line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "%s:%u: check failed\n", __FILE__, line);
  std::abort();
}

struct Split {
  bool announce = false;
  std::string_view stream;
  std::vector<std::size_t> cuts;  // ascending positions in stream
};

Split TakeSplit(const std::uint8_t* data, std::size_t size) {
  Split split;
  if (size == 0) return split;
  split.announce = (data[0] & 8) != 0;
  std::size_t count = data[0] % 8;
  std::size_t header = 1 + count < size ? 1 + count : size;
  split.stream = std::string_view(reinterpret_cast<const char*>(data + header), size - header);
  for (std::size_t k = 1; k < header; ++k) {
    std::size_t at = split.stream.empty() ? 0 : data[k] * split.stream.size() / 256;
    split.cuts.push_back(at);
  }
  std::sort(split.cuts.begin(), split.cuts.end());
  return split;
}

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

  Side whole;
  Open(whole, split.announce);
  platform::TelnetReceive(whole.link, split.stream, whole.door, whole.wire);
  Require(whole.door.size() <= split.stream.size());

  Side pieces;
  Open(pieces, split.announce);
  std::size_t from = 0;
  for (std::size_t cut : split.cuts) {
    platform::TelnetReceive(pieces.link, split.stream.substr(from, cut - from), pieces.door,
                            pieces.wire);
    from = cut;
  }
  platform::TelnetReceive(pieces.link, split.stream.substr(from), pieces.door, pieces.wire);
  Require(whole.door == pieces.door);
  Require(whole.wire == pieces.wire);
  Require(whole.link.clientBinary == pieces.link.clientBinary);

  // The door's bytes, sent after all that, reach a binary client intact.
  std::string sent;
  platform::TelnetSend(whole.link, split.stream, sent);
  Side client;
  client.link.clientBinary = true;
  platform::TelnetReceive(client.link, sent, client.door, client.wire);
  Require(client.door == split.stream);
  return 0;
}
