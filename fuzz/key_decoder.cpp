// Fuzz target: the key decoder. Whatever the sysop's terminal sends, the keys
// are the same however the bytes arrived (the decoder resumes across reads),
// a timeout always settles a sequence cut short, and no input gives more key
// bytes than it had.
//
// Input: byte 0 gives the number of cuts (0-7), the next bytes the cut
// positions; the rest is what the terminal sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard/key_decoder.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::Require;
using fuzz::Split;
using fuzz::TakeSplit;


std::string Feed(platform::KeyDecoder& decoder, std::string_view bytes) {
  std::string keys;
  for (char c : bytes) platform::KeyFeed(decoder, static_cast<std::uint8_t>(c), keys);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Split split = TakeSplit(data, size);

  platform::KeyDecoder whole;
  std::string wholeKeys = Feed(whole, split.stream);

  platform::KeyDecoder pieces;
  std::string pieceKeys;
  std::size_t from = 0;
  for (std::size_t cut : split.cuts) {
    pieceKeys += Feed(pieces, split.stream.substr(from, cut - from));
    from = cut;
  }
  pieceKeys += Feed(pieces, split.stream.substr(from));
  Require(wholeKeys == pieceKeys);
  Require(platform::KeyWaiting(whole) == platform::KeyWaiting(pieces));

  platform::KeyTimeout(whole, wholeKeys);
  Require(!platform::KeyWaiting(whole));
  Require(wholeKeys.size() <= split.stream.size());

  // A timeout at every cut, as a slow terminal gives, still settles each
  // piece and never makes keys out of nothing.
  platform::KeyDecoder slow;
  std::string slowKeys;
  from = 0;
  for (std::size_t cut : split.cuts) {
    slowKeys += Feed(slow, split.stream.substr(from, cut - from));
    platform::KeyTimeout(slow, slowKeys);
    Require(!platform::KeyWaiting(slow));
    from = cut;
  }
  slowKeys += Feed(slow, split.stream.substr(from));
  platform::KeyTimeout(slow, slowKeys);
  Require(slowKeys.size() <= split.stream.size());
  return 0;
}
