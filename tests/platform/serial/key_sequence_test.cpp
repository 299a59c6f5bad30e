// The caller's key sequences: each terminal's forms name their key, and a
// sequence split anywhere is an unfinished one until its final byte.
#include "platform/serial/key_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::SequenceKey;
using platform::SequenceMatch;

TEST(KeySequence, EachTerminalsFormsNameTheirKey) {
  struct Case {
    std::string bytes;
    SequenceKey key;
  } cases[] = {
      // xterm, normal and application cursor keys, with a modifier
      {"\x1b[A", SequenceKey::Up}, {"\x1b[B", SequenceKey::Down}, {"\x1b[C", SequenceKey::Right},
      {"\x1b[D", SequenceKey::Left}, {"\x1bOA", SequenceKey::Up}, {"\x1bOD", SequenceKey::Left},
      {"\x1b[1;5D", SequenceKey::Left}, {"\x1b[1;2A", SequenceKey::Up},
      {"\x1b[H", SequenceKey::Home}, {"\x1b[F", SequenceKey::End}, {"\x1bOH", SequenceKey::Home},
      {"\x1bOF", SequenceKey::End},
      // VT220 editing keys, rxvt's Home and End, with a modifier
      {"\x1b[1~", SequenceKey::Home}, {"\x1b[2~", SequenceKey::Insert}, {"\x1b[3~", SequenceKey::Delete},
      {"\x1b[3;5~", SequenceKey::Delete}, {"\x1b[4~", SequenceKey::End}, {"\x1b[5~", SequenceKey::PageUp},
      {"\x1b[6~", SequenceKey::PageDown}, {"\x1b[7~", SequenceKey::Home}, {"\x1b[8~", SequenceKey::End},
      // function keys
      {"\x1bOP", SequenceKey::F1}, {"\x1bOQ", SequenceKey::F2}, {"\x1bOR", SequenceKey::F3},
      {"\x1bOS", SequenceKey::F4}, {"\x1b[1;2P", SequenceKey::F1}, {"\x1b[11~", SequenceKey::F1},
      {"\x1b[15~", SequenceKey::F5}, {"\x1b[17~", SequenceKey::F6}, {"\x1b[18~", SequenceKey::F7},
      {"\x1b[19~", SequenceKey::F8}, {"\x1b[20~", SequenceKey::F9}, {"\x1b[21~", SequenceKey::F10},
      {"\x1b[23~", SequenceKey::F11}, {"\x1b[24~", SequenceKey::F12}, {"\x1b[24;2~", SequenceKey::F12},
      // SyncTERM and the ANSI-BBS terminals
      {"\x1b[K", SequenceKey::End}, {"\x1b[V", SequenceKey::PageUp}, {"\x1b[U", SequenceKey::PageDown},
      {"\x1b[@", SequenceKey::Insert},
      // the Linux console
      {"\x1b[[A", SequenceKey::F1}, {"\x1b[[B", SequenceKey::F2}, {"\x1b[[E", SequenceKey::F5},
      // colour, and sequences that are keys of no name
      // Alt and a printable key
      {"\x1bx", SequenceKey::Alt}, {"\x1bR", SequenceKey::Alt}, {"\x1b ", SequenceKey::Alt},
      {"\x1b]", SequenceKey::Alt}, {"\x1b~", SequenceKey::Alt},
      // art's cursor-forward, which Right with a modifier is not
      {"\x1b[5C", SequenceKey::Forward}, {"\x1b[12C", SequenceKey::Forward}, {"\x1b[1;5C", SequenceKey::Right},
      {"\x1b[1;31m", SequenceKey::Colour}, {"\x1b[m", SequenceKey::Colour}, {"\x1b[?25l", SequenceKey::Other},
      {"\x1b[10;5H", SequenceKey::Other}, {"\x1b[99~", SequenceKey::Other}, {"\x1bOx", SequenceKey::Other},
      {"\x1b[<0;3;4M", SequenceKey::Other}, {"\x1b[2 q", SequenceKey::Other},
  };
  for (const Case& c : cases) {
    SequenceKey key;
    EXPECT_EQ(platform::SequenceAhead(c.bytes + "xyz", key), c.bytes.size()) << c.bytes.substr(1);
    EXPECT_EQ(key, c.key) << c.bytes.substr(1);

    // Cut anywhere before its final byte, it is still to come.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      std::string front = "ab" + c.bytes.substr(0, cut);
      EXPECT_EQ(platform::UnfinishedTail(front), cut) << c.bytes.substr(1) << " cut at " << cut;
      EXPECT_EQ(platform::SequenceAhead(front.substr(2), key), 0u);
    }
    EXPECT_EQ(platform::UnfinishedTail("ab" + c.bytes), 0u) << c.bytes.substr(1);
  }
}

TEST(KeySequence, AnEscapeThatStartsNoSequenceIsALoneOne) {
  struct Case {
    std::string bytes;
  } cases[] = {
      {"\x1b\r"},                                 // Escape, then Return
      {"\x1b\x1b[A"},                             // Escape, then cursor up
      {"\x1b[1\r"},                               // broken off by a control byte
      {"\x1bO\r"},
      {"\x1b[[\r"},
      {"\x1b[" + std::string(40, '1') + "A"},     // longer than any key's
      {"\x1b\x7f"},                              // Escape, then Delete
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::MatchSequence(c.bytes).match, SequenceMatch::NotOne) << c.bytes.substr(1);
    SequenceKey key;
    EXPECT_EQ(platform::SequenceAhead(c.bytes, key), 0u);
    EXPECT_EQ(key, SequenceKey::None);
    EXPECT_EQ(platform::UnfinishedTail(c.bytes), 0u) << c.bytes.substr(1);
  }
  // A lone Escape at the very end may still be the start of one.
  EXPECT_EQ(platform::UnfinishedTail("abc\x1b"), 1u);
  EXPECT_EQ(platform::UnfinishedTail(std::string(70000, 'a')), 0u);
}

// Once its wait is over, the piece of a sequence that came is one key, so
// that Alt-[ or Alt-O does not leave a letter behind, nor a broken cursor
// key its digits; a lone Escape stays the Escape key.
TEST(KeySequence, AnOverduePieceOfASequenceIsOneKey) {
  struct Case {
    std::string bytes;
    std::size_t length;
    SequenceKey key;
  } cases[] = {
      {"\x1b[", 2, SequenceKey::Alt}, {"\x1bO", 2, SequenceKey::Alt},   {"\x1b[1;", 4, SequenceKey::Other},
      {"\x1b[[", 3, SequenceKey::Other}, {"\x1b", 0, SequenceKey::None}, {"\x1b[A", 0, SequenceKey::None},
      {"a\x1b[", 0, SequenceKey::None},
  };
  for (const Case& c : cases) {
    SequenceKey key;
    EXPECT_EQ(platform::OverdueSequence(c.bytes, key), c.length) << c.bytes.substr(1);
    EXPECT_EQ(key, c.key) << c.bytes.substr(1);
  }
  EXPECT_EQ(platform::WaitForRest(1), platform::kEscapeWait);
  EXPECT_EQ(platform::WaitForRest(2), platform::kSequenceWait);
}

}  // namespace
