// The key decoder. Three families of terminals send function keys three ways:
// xterm (ESC O P..S for F1-F4, ESC [ 15~ on), VT (ESC [ 11~ ..) and the Linux
// console (ESC [ [ A..E); all give the PC scan codes 59-68 for F1-F10. A
// modifier parameter (ESC [ 1;5A) is ignored: the key is the key. The
// terminal's Backspace (DEL, 127) is the PC's Backspace (8). Typed characters
// outside ASCII arrive as UTF-8 and become their code page 437 byte; one that
// code page 437 has no glyph for is dropped.
#include "platform/keyboard/key_decoder.h"

#include <algorithm>

#include "platform/console/cp437.h"
#include "platform/control_bytes.h"

namespace platform {

namespace {

constexpr std::uint8_t kMaxSequence = 32;

struct KeyCode {
  std::uint8_t code;  // final byte, parameter or letter
  std::uint8_t scan;
};

// Alt + letter: the PC scan code of the letter's key.
constexpr std::uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// ESC [ <final> and ESC O <final>.
constexpr KeyCode kFinalKeys[] = {
    {'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71}, {'F', 79},
    {'P', 59}, {'Q', 60}, {'R', 61}, {'S', 62}, {'Z', 15},
};

// ESC [ <n> ~
constexpr KeyCode kTildeKeys[] = {
    {1, 71},  {2, 82},  {3, 83},  {4, 79},  {5, 73},  {6, 81},  {7, 71},  {8, 79},
    {11, 59}, {12, 60}, {13, 61}, {14, 62}, {15, 63}, {17, 64}, {18, 65}, {19, 66},
    {20, 67}, {21, 68}, {23, 133}, {24, 134},
};

// ESC [ [ A..E on the Linux console.
constexpr KeyCode kLinuxFKeys[] = {{'A', 59}, {'B', 60}, {'C', 61}, {'D', 62}, {'E', 63}};

template <std::size_t N>
int Lookup(const KeyCode (&table)[N], int code) {
  auto it = std::find_if(std::begin(table), std::end(table),
                         [code](const KeyCode& k) { return k.code == code; });
  return it == std::end(table) ? -1 : it->scan;
}

void Extended(std::string& keys, int scan) {
  if (scan < 0) return;
  keys += '\0';
  keys += static_cast<char>(scan);
}

void Reset(KeyDecoder& d, KeyDecoder::Phase phase) {
  d.phase = phase;
  d.params.fill(0);
  d.count = 0;
  d.length = 0;
  d.foreign = false;
}

void FeedGround(KeyDecoder& d, std::uint8_t b, std::string& keys) {
  if (b == kEsc) {
    Reset(d, KeyDecoder::Phase::Escape);
  } else if (b == kDel) {
    keys += kBs;
  } else if (b < 0x80) {
    keys += static_cast<char>(b);
  } else if (b >= 0xC2 && b <= 0xF4) {
    d.phase = KeyDecoder::Phase::Utf8;
    d.utf8Left = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    d.codePoint = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
  }
}

void FeedEscape(KeyDecoder& d, std::uint8_t b, std::string& keys) {
  if (b == '[') {
    Reset(d, KeyDecoder::Phase::Csi);
  } else if (b == 'O') {
    d.phase = KeyDecoder::Phase::Ss3;
  } else if (b == kEsc) {
    keys += kEsc;  // the first of two is a key of its own
  } else if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') {
    d.phase = KeyDecoder::Phase::Ground;
    Extended(keys, kLetterScan[(b | 0x20) - 'a']);
  } else {
    d.phase = KeyDecoder::Phase::Ground;
    keys += kEsc;
    FeedGround(d, b, keys);
  }
}

void FinishCsi(KeyDecoder& d, std::uint8_t final, std::string& keys) {
  d.phase = KeyDecoder::Phase::Ground;
  if (d.foreign || d.length > kMaxSequence) return;

  if (final == '~') {
    Extended(keys, Lookup(kTildeKeys, d.params[0]));
  } else if (d.params[0] <= 1) {
    Extended(keys, Lookup(kFinalKeys, final));
  }
}

void FeedCsi(KeyDecoder& d, std::uint8_t b, std::string& keys) {
  if (b == '[' && d.length == 0) {
    d.phase = KeyDecoder::Phase::LinuxFKey;
    return;
  }
  if (b < 0x20 || b >= 0x7F) {  // not a sequence after all: drop it
    d.phase = KeyDecoder::Phase::Ground;
    FeedGround(d, b, keys);
    return;
  }
  if (d.length < 255) ++d.length;

  if (b >= '0' && b <= '9') {
    if (d.count == 0) d.count = 1;
    if (d.count <= d.params.size()) {
      std::uint16_t& v = d.params[d.count - 1];
      v = static_cast<std::uint16_t>(std::min(v * 10 + (b - '0'), 9999));
    }
  } else if (b == ';') {
    if (d.count == 0) d.count = 1;
    if (d.count <= d.params.size()) ++d.count;
  } else if (b >= 0x40) {
    FinishCsi(d, b, keys);
  } else {
    d.foreign = true;
  }
}

void FeedUtf8(KeyDecoder& d, std::uint8_t b, std::string& keys) {
  if ((b & 0xC0) != 0x80) {  // a broken character: drop it, take b afresh
    d.phase = KeyDecoder::Phase::Ground;
    FeedGround(d, b, keys);
    return;
  }
  d.codePoint = (d.codePoint << 6) | (b & 0x3F);
  if (--d.utf8Left > 0) return;

  d.phase = KeyDecoder::Phase::Ground;
  int byte = Cp437FromUnicode(d.codePoint);
  if (byte >= 0) keys += static_cast<char>(byte);
}

}  // namespace

void KeyFeed(KeyDecoder& d, std::uint8_t b, std::string& keys) {
  switch (d.phase) {
    case KeyDecoder::Phase::Ground: FeedGround(d, b, keys); break;
    case KeyDecoder::Phase::Escape: FeedEscape(d, b, keys); break;
    case KeyDecoder::Phase::Ss3:
      d.phase = KeyDecoder::Phase::Ground;
      if (b == 'M') keys += '\r';  // keypad Enter
      else Extended(keys, Lookup(kFinalKeys, b));
      break;
    case KeyDecoder::Phase::Csi: FeedCsi(d, b, keys); break;
    case KeyDecoder::Phase::LinuxFKey:
      d.phase = KeyDecoder::Phase::Ground;
      Extended(keys, Lookup(kLinuxFKeys, b));
      break;
    case KeyDecoder::Phase::Utf8: FeedUtf8(d, b, keys); break;
  }
}

void KeyTimeout(KeyDecoder& d, std::string& keys) {
  switch (d.phase) {
    case KeyDecoder::Phase::Escape: keys += kEsc; break;
    case KeyDecoder::Phase::Ss3: Extended(keys, kLetterScan['o' - 'a']); break;
    case KeyDecoder::Phase::Csi:
      if (d.length == 0) keys += "\x1b[";  // Escape, then [ typed quickly after it
      break;
    default: break;
  }
  d.phase = KeyDecoder::Phase::Ground;
}

bool KeyWaiting(const KeyDecoder& d) { return d.phase != KeyDecoder::Phase::Ground; }

}  // namespace platform
