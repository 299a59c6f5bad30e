// Key sequences as the caller's terminals send them. A form is written
// without its ESC, as the terminal descriptions list it; a key pressed with
// Shift, Ctrl or Alt adds a modifier parameter (ESC [ 1 ; 5 A, ESC [ 3 ; 5 ~),
// which names the same key.
#include "platform/serial/key_sequence.h"

#include <array>
#include <string>

#include "platform/control_bytes.h"

namespace platform {

namespace {

struct SequenceForm {
  std::string_view form;
  SequenceKey key;
};

using K = SequenceKey;

constexpr std::array kSequenceForms = {
    // xterm and VT220-style terminals, normal and application cursor keys.
    SequenceForm{"[A", K::Up}, SequenceForm{"[B", K::Down}, SequenceForm{"[C", K::Right},
    SequenceForm{"[D", K::Left}, SequenceForm{"OA", K::Up}, SequenceForm{"OB", K::Down},
    SequenceForm{"OC", K::Right}, SequenceForm{"OD", K::Left}, SequenceForm{"[H", K::Home},
    SequenceForm{"[F", K::End}, SequenceForm{"OH", K::Home}, SequenceForm{"OF", K::End},
    SequenceForm{"[1~", K::Home}, SequenceForm{"[2~", K::Insert}, SequenceForm{"[3~", K::Delete},
    SequenceForm{"[4~", K::End}, SequenceForm{"[5~", K::PageUp}, SequenceForm{"[6~", K::PageDown},
    SequenceForm{"[7~", K::Home}, SequenceForm{"[8~", K::End},
    SequenceForm{"OP", K::F1}, SequenceForm{"OQ", K::F2}, SequenceForm{"OR", K::F3},
    SequenceForm{"OS", K::F4}, SequenceForm{"[P", K::F1}, SequenceForm{"[Q", K::F2},
    SequenceForm{"[R", K::F3}, SequenceForm{"[S", K::F4},
    SequenceForm{"[11~", K::F1}, SequenceForm{"[12~", K::F2}, SequenceForm{"[13~", K::F3},
    SequenceForm{"[14~", K::F4}, SequenceForm{"[15~", K::F5}, SequenceForm{"[17~", K::F6},
    SequenceForm{"[18~", K::F7}, SequenceForm{"[19~", K::F8}, SequenceForm{"[20~", K::F9},
    SequenceForm{"[21~", K::F10}, SequenceForm{"[23~", K::F11}, SequenceForm{"[24~", K::F12},
    // SyncTERM and the ANSI-BBS terminals: End, PgUp, PgDn and Insert as
    // the cursor letters of the BBS's own screens.
    SequenceForm{"[K", K::End}, SequenceForm{"[V", K::PageUp}, SequenceForm{"[U", K::PageDown},
    SequenceForm{"[@", K::Insert},
    // The Linux console's function keys.
    SequenceForm{"[[A", K::F1}, SequenceForm{"[[B", K::F2}, SequenceForm{"[[C", K::F3},
    SequenceForm{"[[D", K::F4}, SequenceForm{"[[E", K::F5},
};

bool IsFinal(char c) { return c >= 0x40 && c <= 0x7E; }
bool IsParameter(char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(char c) { return c >= 0x20 && c <= 0x2F; }
bool IsColourParameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }

SequenceKey Lookup(std::string_view form) {
  for (const SequenceForm& entry : kSequenceForms) {
    if (entry.form == form) return entry.key;
  }
  return SequenceKey::Other;
}

bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

SequenceAt MatchSequence(std::string_view bytes) {
  if (bytes.size() < 2) return {SequenceMatch::Unfinished, 0};

  if (bytes[1] != 'O' && bytes[1] != '[' && IsPrintable(bytes[1])) return {SequenceMatch::Whole, 2};

  if (bytes[1] == 'O') {
    if (bytes.size() < 3) return {SequenceMatch::Unfinished, 0};
    return IsFinal(bytes[2]) ? SequenceAt{SequenceMatch::Whole, 3} : SequenceAt{};
  }
  if (bytes[1] != '[') return {};

  if (bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() < 4) return {SequenceMatch::Unfinished, 0};
    return IsFinal(bytes[3]) ? SequenceAt{SequenceMatch::Whole, 4} : SequenceAt{};
  }

  std::size_t i = 2;
  while (i < bytes.size() && IsParameter(bytes[i])) ++i;
  while (i < bytes.size() && IsIntermediate(bytes[i])) ++i;
  if (i >= kLongestSequence) return {};
  if (i == bytes.size()) return {SequenceMatch::Unfinished, 0};
  return IsFinal(bytes[i]) ? SequenceAt{SequenceMatch::Whole, i + 1} : SequenceAt{};
}

SequenceKey NameSequence(std::string_view sequence) {
  if (sequence.size() == 2 && sequence[0] == kEsc && IsPrintable(sequence[1])) return SequenceKey::Alt;
  if (sequence.size() < 3 || sequence[0] != kEsc) return SequenceKey::Other;
  std::string_view form = sequence.substr(1);
  if (form[0] == 'O' || form.substr(0, 2) == "[[") return Lookup(form);

  char final = form.back();
  std::string_view parameters = form.substr(1, form.size() - 2);
  if (final == 'm' && parameters.find_first_not_of("0123456789;") == std::string_view::npos)
    return SequenceKey::Colour;
  if (final == 'C' && !parameters.empty() && parameters.find_first_not_of("0123456789") == std::string_view::npos)
    return SequenceKey::Forward;

  // The modifier is the parameter after the first; the first names the key
  // for "~", and is 1 (or absent) for the lettered keys.
  std::string_view first = parameters.substr(0, parameters.find(';'));
  bool modified = first.size() < parameters.size();
  if (final == '~') return Lookup(std::string("[") + std::string(first) + "~");
  if (!parameters.empty() && !(modified && first == "1")) return SequenceKey::Other;
  for (char c : parameters) {
    if (!IsColourParameter(c)) return SequenceKey::Other;
  }
  return Lookup(std::string("[") + final);
}

std::size_t SequenceAhead(std::string_view waiting, SequenceKey& key) {
  key = SequenceKey::None;
  if (waiting.empty() || waiting[0] != kEsc) return 0;
  SequenceAt at = MatchSequence(waiting);
  if (at.match != SequenceMatch::Whole) return 0;
  key = NameSequence(waiting.substr(0, at.length));
  return at.length;
}

std::size_t UnfinishedTail(std::string_view waiting) {
  // Only the last few bytes can hold one: a flood of text is not searched.
  std::size_t from = waiting.size() > kLongestSequence ? waiting.size() - kLongestSequence : 0;
  std::string_view end = waiting.substr(from);
  std::size_t escape = end.rfind(kEsc);
  if (escape == std::string_view::npos) return 0;
  std::string_view tail = end.substr(escape);
  return MatchSequence(tail).match == SequenceMatch::Unfinished ? tail.size() : 0;
}

std::chrono::milliseconds WaitForRest(std::size_t unfinished) {
  return unfinished > 1 ? kSequenceWait : kEscapeWait;
}

std::size_t OverdueSequence(std::string_view waiting, SequenceKey& key) {
  key = SequenceKey::None;
  if (waiting.size() < 2 || waiting[0] != kEsc) return 0;
  if (MatchSequence(waiting).match != SequenceMatch::Unfinished) return 0;
  key = waiting.size() == 2 ? SequenceKey::Alt : SequenceKey::Other;
  return waiting.size();
}

}  // namespace platform
