// A caller's cursor and function keys come as escape sequences, several bytes
// for one key:
//   ESC [ <parameter bytes 0x30-0x3F> <intermediate bytes 0x20-0x2F> <final 0x40-0x7E>
//   ESC O <one byte 0x40-0x7E>
//   ESC [ [ <one letter>                  (the Linux console's F1..F5)
//   ESC <one printable byte>              (Alt and that key, as xterm, tmux,
//                                          PuTTY and SyncTERM send it)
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
  Forward,  // ESC [ <digits> C: cursor forward, with which ANSI art leaves its gaps
  Alt,  // ESC and a printable key: Alt and that key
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

// A terminal sends a key's bytes in one write; a line may split them
// anywhere, and telnet passes each piece on as it comes. A lone ESC waits
// this long after it came for the rest of its key before it is the Escape
// key (which does nothing at a prompt, so the caller does not feel the wait);
// a slow link was seen to bring the rest 300 ms after the ESC.
constexpr std::chrono::milliseconds kEscapeWait{400};
// Once the ESC and the byte that opens a sequence have come, the rest is
// surely on its way: it is waited for this long after the last byte came.
constexpr std::chrono::milliseconds kSequenceWait{1000};

// How long the unfinished sequence at the end of the bytes waiting (as
// UnfinishedTail measures it) waits for its rest after the last byte came.
std::chrono::milliseconds WaitForRest(std::size_t unfinished);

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

// The waiting bytes begin with an unfinished sequence whose wait is over:
// with more than its ESC it is one key all the same (ESC [ or ESC O alone
// is Alt and that key; a longer piece a key of no name), so that none of
// its bytes is read as text or as a command. Its length (0 when the front
// is no such piece, or a lone ESC, the Escape key).
std::size_t OverdueSequence(std::string_view waiting, SequenceKey& key);

}  // namespace platform
