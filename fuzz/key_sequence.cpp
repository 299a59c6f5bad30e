// Fuzz target: the caller's key sequences. However the line splits what the
// terminal sent, holding back the unfinished tail after each piece gives the
// same keys as the whole at once; a whole sequence does not depend on what
// follows it, and every shorter piece of it is an unfinished one.
//
// Input: byte 0 gives the number of cuts (0-7), the next bytes the cut
// positions; the rest is what the terminal sent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/serial/key_sequence.h"

namespace {

using fuzz::Require;

// Takes the keys of `waiting` up to `end`: a whole sequence as one, the
// piece of one that the bytes end in (its wait over) as one, any other byte
// on its own.
void TakeKeys(std::string_view waiting, std::size_t& at, std::size_t end, std::vector<std::string>& keys) {
  while (at < end) {
    std::string_view rest = waiting.substr(at, end - at);
    platform::SequenceKey key;
    std::size_t length = platform::SequenceAhead(rest, key);
    // As the driver does, the piece is looked at with all that came after it.
    bool overdue = length == 0 && (length = platform::OverdueSequence(waiting.substr(at), key)) > 0;
    if (overdue) {
      Require(at + length == waiting.size() && length == rest.size());
      keys.emplace_back(rest);
      at += length;
      continue;
    }
    if (length == 0) {
      Require(key == platform::SequenceKey::None);
      keys.emplace_back(rest.substr(0, 1));
      ++at;
      continue;
    }
    Require(key != platform::SequenceKey::None);
    Require(length >= 2 && length <= platform::kLongestSequence);
    std::string_view sequence = rest.substr(0, length);
    Require(platform::MatchSequence(sequence).length == length);
    for (std::size_t cut = 1; cut < length; ++cut)
      Require(platform::UnfinishedTail(sequence.substr(0, cut)) == cut);
    keys.emplace_back(sequence);
    at += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Split split = fuzz::TakeSplit(data, size);
  std::string_view stream = split.stream;

  std::vector<std::string> whole;
  std::size_t at = 0;
  TakeKeys(stream, at, stream.size() - platform::UnfinishedTail(stream), whole);
  TakeKeys(stream, at, stream.size(), whole);

  // Piece by piece, as the driver hands them over: all but the unfinished
  // tail after each piece, and at the end the tail too, its wait over.
  std::vector<std::string> pieces;
  at = 0;
  split.cuts.push_back(stream.size());
  for (std::size_t cut : split.cuts) {
    std::string_view arrived = stream.substr(0, cut);
    std::size_t tail = platform::UnfinishedTail(arrived.substr(at));
    TakeKeys(arrived, at, arrived.size() - tail, pieces);
  }
  TakeKeys(stream, at, stream.size(), pieces);

  Require(whole == pieces);
  return 0;
}
