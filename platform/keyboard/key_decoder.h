// The terminal's keys as the PC keyboard gives them: ordinary bytes as they
// are, escape sequences of function, cursor and editing keys and Alt-letter
// as a zero followed by the PC scan code. A resumable state machine: bytes go
// in as they arrive, keys come out as soon as they are whole; a sequence cut
// short is settled by KeyTimeout once no byte has followed for a while.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

struct KeyDecoder {
  enum class Phase : std::uint8_t {
    Ground,
    Escape,     // ESC
    Ss3,        // ESC O
    Csi,        // ESC [
    LinuxFKey,  // ESC [ [
    Utf8,       // inside a multi-byte character
  };
  Phase phase = Phase::Ground;
  std::array<std::uint16_t, 4> params{};
  std::uint8_t count = 0;   // parameters begun
  std::uint8_t length = 0;  // bytes after ESC [, bounded
  bool foreign = false;     // a private marker: mouse and other reports
  char32_t codePoint = 0;
  std::uint8_t utf8Left = 0;
};

// Keys are appended to keys as bytes, an extended key as 0 then its scan code.
void KeyFeed(KeyDecoder& decoder, std::uint8_t byte, std::string& keys);
// Nothing has followed for the escape timeout: a lone ESC is the Escape key,
// ESC O is Alt-O, the rest of a cut sequence is dropped.
void KeyTimeout(KeyDecoder& decoder, std::string& keys);
// A sequence is under way that only more bytes or a timeout can settle.
bool KeyWaiting(const KeyDecoder& decoder);

}  // namespace platform
