// The terminal's keys as PC keys, fed whole and split at every byte boundary.
#include "platform/keyboard/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

struct KeyCase {
  const char* name;
  std::string input;
  std::string keys;
};

const std::vector<KeyCase>& Cases() {
  static const std::vector<KeyCase> cases = {
      {"ordinary bytes", "abc\r", "abc\r"},
      {"ctrl-c is a key", "\x03", "\x03"},
      {"terminal backspace is PC backspace", "\x7f", "\b"},
      {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", Ext(59) + Ext(60) + Ext(61) + Ext(62)},
      {"xterm F5-F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       Ext(63) + Ext(64) + Ext(65) + Ext(66) + Ext(67) + Ext(68)},
      {"VT F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", Ext(59) + Ext(60) + Ext(61) + Ext(62)},
      {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       Ext(59) + Ext(60) + Ext(61) + Ext(62) + Ext(63)},
      {"modified function keys", "\x1b[1;2P\x1b[15;5~", Ext(59) + Ext(63)},
      {"alt-letter", "\x1b" "d\x1b" "D\x1bq\x1bm\x1bz", Ext(32) + Ext(32) + Ext(16) + Ext(50) + Ext(44)},
      {"cursor keys", "\x1b[A\x1b[B\x1b[D\x1b[C", Ext(72) + Ext(80) + Ext(75) + Ext(77)},
      {"application cursor keys", "\x1bOA\x1bOB\x1bOD\x1bOC", Ext(72) + Ext(80) + Ext(75) + Ext(77)},
      {"ctrl-cursor is the cursor key", "\x1b[1;5A", Ext(72)},
      {"home and end, three ways", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH\x1bOF",
       Ext(71) + Ext(79) + Ext(71) + Ext(79) + Ext(71) + Ext(79)},
      {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", Ext(82) + Ext(83) + Ext(73) + Ext(81)},
      {"shift-tab", "\x1b[Z", Ext(15)},
      {"keys between ordinary bytes", "a\x1b[Ab", "a" + Ext(72) + "b"},
      {"escape before a sequence", "\x1b\x1b[A", "\x1b" + Ext(72)},
      {"escape before an ordinary byte", "\x1b" "1", "\x1b" "1"},
      {"unknown sequences swallowed", "\x1b[99~\x1b[I\x1b[<0;10;5M\x1bOx", ""},
      {"sequence broken by a control", "\x1b[1\rx", "\rx"},
      {"UTF-8 to code page 437", "\xC3\xA9\xE2\x96\xA0", "\x82\xFE"},
      {"character outside code page 437 dropped", "a\xF0\x9F\x98\x80" "b", "ab"},
      {"broken UTF-8 dropped", "\xC3" "a\xA9" "b", "ab"},
  };
  return cases;
}

std::string Decode(const std::vector<std::string_view>& pieces) {
  KeyDecoder d;
  std::string keys;
  for (std::string_view piece : pieces)
    for (char c : piece) KeyFeed(d, static_cast<std::uint8_t>(c), keys);
  return keys;
}

TEST(KeyDecoder, CasesWholeAndSplitAtEveryByte) {
  for (const KeyCase& c : Cases()) {
    EXPECT_EQ(Decode({c.input}), c.keys) << c.name;
    for (std::size_t split = 1; split < c.input.size(); ++split) {
      std::string_view in(c.input);
      EXPECT_EQ(Decode({in.substr(0, split), in.substr(split)}), c.keys)
          << c.name << ", split at " << split;
    }
  }
}

TEST(KeyDecoder, AlphabetHasThePcScanCodes) {
  const std::string expected = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  for (int i = 0; i < 26; ++i) {
    std::string input = {'\x1b', static_cast<char>('a' + i)};
    EXPECT_EQ(Decode({input}), Ext(expected[i])) << static_cast<char>('a' + i);
  }
}

struct TimeoutCase {
  const char* name;
  std::string input;
  std::string keys;  // after the timeout
};

TEST(KeyDecoder, TimeoutSettlesWhatIsCutShort) {
  const TimeoutCase cases[] = {
      {"lone escape", "\x1b", "\x1b"},
      {"escape after a key", "x\x1b", "x\x1b"},
      {"escape O is alt-O", "\x1bO", Ext(24)},
      {"escape [ is escape and [", "\x1b[", "\x1b["},
      {"half a sequence is dropped", "\x1b[1", ""},
  };
  for (const TimeoutCase& c : cases) {
    KeyDecoder d;
    std::string keys;
    for (char ch : c.input) KeyFeed(d, static_cast<std::uint8_t>(ch), keys);
    EXPECT_TRUE(KeyWaiting(d)) << c.name;

    KeyTimeout(d, keys);
    EXPECT_EQ(keys, c.keys) << c.name;
    EXPECT_FALSE(KeyWaiting(d)) << c.name;

    KeyFeed(d, 'A', keys);
    EXPECT_EQ(keys, c.keys + "A") << c.name << ": decoder back to ordinary keys";
  }
}

TEST(KeyDecoder, NothingWaitsAfterWholeKeys) {
  KeyDecoder d;
  std::string keys;
  for (char c : std::string("a\x1bOP")) KeyFeed(d, static_cast<std::uint8_t>(c), keys);
  EXPECT_FALSE(KeyWaiting(d));
  KeyTimeout(d, keys);
  EXPECT_EQ(keys, "a" + Ext(59));
}

}  // namespace
}  // namespace platform
