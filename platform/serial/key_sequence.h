// A caller's cursor and function keys come as escape sequences, several bytes
// for one key:
//   ESC [ <parameter bytes 0x30-0x3F> <intermediate bytes 0x20-0x2F> <final 0x40-0x7E>
//   ESC O <one byte 0x40-0x7E>
//   ESC [ [ <one letter>                  (the Linux console's F1..F5)
// The caller's line sees them whole, so that the door can take such a
// sequence as one key instead of reading its last letter as a command. What
// the keys are called comes from the forms xterm, VT220-style terminals,
// SyncTERM and the other ANSI-BBS terminals and the Linux console send
// (kSequenceForms in key_sequence.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

enum class SequenceKey : std::uint8_t {
  None,  // not a sequence: the byte is a key of its own
  Other,  // a whole sequence that names no key below
  Colour,  // ESC [ <digits and ;> m, the colour sequence a caller types into ANSI art
  Up, Down, Right, Left, Home, End, Insert, Delete, PageUp, PageDown,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

enum class SequenceMatch : std::uint8_t {
  NotOne,  // the ESC at the front starts no sequence (a lone Escape)
  Unfinished,  // the bytes end before the sequence does
  Whole,
};

struct SequenceAt {
  SequenceMatch match = SequenceMatch::NotOne;
  std::size_t length = 0;  // of a whole one
};

// A terminal sends a key's bytes in one write; a line may split them. The
// rest of a sequence that has begun is waited for this long after the last
// byte came before the ESC counts as the Escape key.
constexpr std::chrono::milliseconds kSequenceWait{100};

// Longer than any key's sequence: past it, an ESC is a lone one.
constexpr std::size_t kLongestSequence = 32;

// What the bytes that start with an ESC hold at their front.
SequenceAt MatchSequence(std::string_view bytes);

// The key a whole sequence stands for.
SequenceKey NameSequence(std::string_view sequence);

// The whole sequence at the front of the bytes waiting: its length, and the
// key in `key`; 0 (and SequenceKey::None) when the front is a byte of its own.
std::size_t SequenceAhead(std::string_view waiting, SequenceKey& key);

// Of the bytes waiting, how many at the end are the beginning of a sequence
// whose rest may still come (0 when none is).
std::size_t UnfinishedTail(std::string_view waiting);

}  // namespace platform
