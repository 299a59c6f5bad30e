// The ANSI parser of the console device: the usual terminal state machine
// (ground, escape, control sequence, control string), one byte at a time,
// its state in a plain record so that a sequence split over many writes is
// still one sequence. It knows where every sequence ends, also the ones the
// driver does not act on, so those are swallowed whole.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

constexpr int kMaxAnsiParams = 16;
constexpr std::uint16_t kMaxAnsiParamValue = 9999;

struct AnsiParser {
  enum class Phase : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    Csi,
    CsiIgnore,
    CsiQuoted,  // a quoted string of a key reassignment
    String,  // OSC, DCS, SOS, PM, APC: swallowed up to BEL or ESC backslash
  };
  Phase phase = Phase::Ground;
  std::array<std::uint16_t, kMaxAnsiParams> params{};
  std::uint8_t count = 0;  // parameters seen, at most kMaxAnsiParams
  bool digits = false;     // the current parameter has a digit
  bool foreign = false;    // private marker or intermediate: not ours to act on
  std::uint8_t quoted = 0;  // bytes inside quotes, bounded
};

// What one byte asks for.
struct AnsiAction {
  enum class Kind : std::uint8_t { None, Print, Control, Csi, Escape };
  Kind kind = Kind::None;
  std::uint8_t byte = 0;  // the character, control byte or final byte
};

// The control bytes the driver acts on in every phase: BEL, BS, TAB, LF, CR.
constexpr bool IsActedControl(std::uint8_t b) { return b == 7 || b == 8 || b == 9 || b == 10 || b == 13; }

AnsiAction AnsiFeed(AnsiParser& parser, std::uint8_t byte);
// The parameter at index, or fallback when absent or zero.
std::uint16_t AnsiParam(const AnsiParser& parser, int index, std::uint16_t fallback);

}  // namespace platform
