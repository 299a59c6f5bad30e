// The ANSI console driver. The parser follows the usual terminal state
// machine (ground, escape, control sequence, control string) so that it
// knows where every sequence ends, also sequences it does not act on. The
// driver acts on the cursor, erase and colour sequences of the DOS ANSI
// driver; key reassignment, device reports and every control string are
// swallowed.
#include "platform/console/ansi_driver.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

namespace platform {

namespace {

constexpr std::uint8_t kBel = 7, kBs = 8, kTab = 9, kLf = 10, kCr = 13;
constexpr std::uint8_t kCan = 0x18, kSub = 0x1A, kEsc = 0x1B;
constexpr std::uint8_t kBlank = ' ';

constexpr bool IsActedControl(std::uint8_t b) {
  return b == kBel || b == kBs || b == kTab || b == kLf || b == kCr;
}

void StartSequence(AnsiParser& p, AnsiParser::Phase phase) {
  p.phase = phase;
  p.params.fill(0);
  p.count = 0;
  p.digits = false;
  p.foreign = false;
  p.quoted = 0;
}

// Bytes that mean the same in every phase but ground: ESC starts again,
// CAN and SUB cancel, the acted controls still act.
bool FeedCommon(AnsiParser& p, std::uint8_t b, AnsiAction& action) {
  if (b == kEsc) {
    StartSequence(p, AnsiParser::Phase::Escape);
    return true;
  }
  if (b == kCan || b == kSub) {
    p.phase = AnsiParser::Phase::Ground;
    return true;
  }
  if (b < 0x20 || b == 0x7F) {
    if (IsActedControl(b) && p.phase != AnsiParser::Phase::String)
      action = {AnsiAction::Kind::Control, b};
    if (b == kBel && p.phase == AnsiParser::Phase::String) p.phase = AnsiParser::Phase::Ground;
    return true;
  }
  return false;
}

void FeedParameter(AnsiParser& p, std::uint8_t b) {
  if (b >= '0' && b <= '9') {
    if (p.count == 0) p.count = 1;
    if (p.count <= kMaxAnsiParams) {
      std::uint16_t& v = p.params[p.count - 1];
      v = static_cast<std::uint16_t>(std::min<int>(v * 10 + (b - '0'), kMaxAnsiParamValue));
    }
    p.digits = true;
  } else if (b == ';' || b == ':') {
    if (p.count == 0) p.count = 1;
    if (p.count <= kMaxAnsiParams) ++p.count;
  } else if (p.count == 0 && !p.digits) {
    p.foreign = true;  // a private marker: < = > ?
  } else {
    p.phase = AnsiParser::Phase::CsiIgnore;
  }
}

}  // namespace

AnsiAction AnsiFeed(AnsiParser& p, std::uint8_t b) {
  using Phase = AnsiParser::Phase;
  AnsiAction action;

  if (p.phase == Phase::Ground) {
    if (b == kEsc) {
      StartSequence(p, Phase::Escape);
      return action;
    }
    action.kind = IsActedControl(b) ? AnsiAction::Kind::Control : AnsiAction::Kind::Print;
    action.byte = b;
    return action;
  }

  if (FeedCommon(p, b, action)) return action;

  // A byte of the high half is part of a control string (a title may be
  // UTF-8) but of no other sequence: that one ends there, swallowed with it.
  if (b >= 0x80 && p.phase != Phase::String) {
    p.phase = Phase::Ground;
    return action;
  }

  switch (p.phase) {
    case Phase::Escape:
      if (b == '[') {
        StartSequence(p, Phase::Csi);
      } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
        p.phase = Phase::String;
      } else if (b < 0x30) {
        p.phase = Phase::EscapeIntermediate;
      } else {
        p.phase = Phase::Ground;
        action = {AnsiAction::Kind::Escape, b};
      }
      break;
    case Phase::EscapeIntermediate:
      if (b >= 0x30) p.phase = Phase::Ground;
      break;
    case Phase::Csi:
      if (b >= 0x40) {
        p.phase = Phase::Ground;
        if (!p.foreign) action = {AnsiAction::Kind::Csi, b};
      } else if (b == '"') {
        p.phase = Phase::CsiQuoted;
        p.foreign = true;
      } else if (b < 0x30) {
        p.foreign = true;  // an intermediate byte: none of ours has one
      } else {
        FeedParameter(p, b);
      }
      break;
    case Phase::CsiIgnore:
      if (b >= 0x40) p.phase = Phase::Ground;
      break;
    case Phase::CsiQuoted:
      // An unclosed quote must not eat the rest of the screen.
      if (b == '"') p.phase = Phase::Csi;
      else if (++p.quoted > 128) p.phase = Phase::Ground;
      break;
    case Phase::String:
    case Phase::Ground:
      break;
  }
  return action;
}

std::uint16_t AnsiParam(const AnsiParser& p, int index, std::uint16_t fallback) {
  if (index >= p.count || index >= kMaxAnsiParams) return fallback;
  return p.params[index] == 0 ? fallback : p.params[index];
}

TextScreen::TextScreen() : store{} {
  std::span<std::uint8_t, kVideoBytes> cells = Cells();
  for (std::size_t i = 0; i < kVideoBytes; i += 2) cells[i] = kBlank, cells[i + 1] = 0x07;
}

namespace {

std::uint8_t* Cell(TextScreen& s, int column, int row) {
  return s.store.data() + s.origin + static_cast<std::size_t>(row * kScreenColumns + column) * 2;
}

void Blank(TextScreen& s, int from, int to) {  // cell indexes, to exclusive
  std::uint8_t* cells = s.store.data() + s.origin;
  for (int i = from; i < to; ++i) {
    cells[static_cast<std::size_t>(i) * 2] = kBlank;
    cells[static_cast<std::size_t>(i) * 2 + 1] = s.attribute;
  }
}

// Makes room for the screen to slide down one row.
void RoomToSlide(TextScreen& s) {
  if (s.origin + kVideoBytes + kScreenRowBytes <= s.store.size()) return;
  std::memmove(s.store.data(), s.store.data() + s.origin, kVideoBytes);
  s.origin = 0;
}

int CursorIndex(const TextScreen& s) { return s.row * kScreenColumns + s.column; }

void LineFeed(TextScreen& s) {
  if (s.row + 1 < kScreenRows) {
    ++s.row;
  } else {
    ScreenScrollUp(s);
  }
}

void PutGlyph(TextScreen& s, std::uint8_t b) {
  std::uint8_t* cell = Cell(s, s.column, s.row);
  cell[0] = b;
  cell[1] = s.attribute;
  if (++s.column == kScreenColumns) {
    s.column = 0;
    LineFeed(s);
  }
}

void Control(TextScreen& s, std::uint8_t b) {
  switch (b) {
    case kCr: s.column = 0; break;
    case kLf: LineFeed(s); break;
    case kBs: s.column = std::max(s.column - 1, 0); break;
    case kTab: s.column = std::min((s.column / 8 + 1) * 8, kScreenColumns - 1); break;
    case kBel: ++s.bells; break;
    default: break;
  }
}

int Clamp(int v, int low, int high) { return std::max(low, std::min(v, high)); }

void CursorUp(AnsiDriver& d) { d.screen.row = Clamp(d.screen.row - AnsiParam(d.parser, 0, 1), 0, kScreenRows - 1); }
void CursorDown(AnsiDriver& d) { d.screen.row = Clamp(d.screen.row + AnsiParam(d.parser, 0, 1), 0, kScreenRows - 1); }
void CursorRight(AnsiDriver& d) { d.screen.column = Clamp(d.screen.column + AnsiParam(d.parser, 0, 1), 0, kScreenColumns - 1); }
void CursorLeft(AnsiDriver& d) { d.screen.column = Clamp(d.screen.column - AnsiParam(d.parser, 0, 1), 0, kScreenColumns - 1); }

void CursorPosition(AnsiDriver& d) {
  d.screen.row = Clamp(AnsiParam(d.parser, 0, 1) - 1, 0, kScreenRows - 1);
  d.screen.column = Clamp(AnsiParam(d.parser, 1, 1) - 1, 0, kScreenColumns - 1);
}

void EraseDisplay(AnsiDriver& d) {
  TextScreen& s = d.screen;
  switch (d.parser.count ? d.parser.params[0] : 0) {
    case 0: Blank(s, CursorIndex(s), kScreenColumns * kScreenRows); break;
    case 1: Blank(s, 0, CursorIndex(s) + 1); break;
    case 2: ScreenClear(s); break;
    default: break;
  }
}

void EraseLine(AnsiDriver& d) {
  TextScreen& s = d.screen;
  int start = s.row * kScreenColumns;
  switch (d.parser.count ? d.parser.params[0] : 0) {
    case 0: Blank(s, CursorIndex(s), start + kScreenColumns); break;
    case 1: Blank(s, start, CursorIndex(s) + 1); break;
    case 2: Blank(s, start, start + kScreenColumns); break;
    default: break;
  }
}

// ANSI colour digits and PC colour numbers are each other's inverse.
constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What one parameter of a colour change does to the attribute: most keep
// some bits and set others; reverse and concealed move bits about.
struct RenditionStep {
  std::uint8_t keep = 0xFF;
  std::uint8_t set = 0;
  std::uint8_t special = 0;  // 7 or 8
};

constexpr int kRenditionTable = 128;

constexpr std::array<RenditionStep, kRenditionTable> kRenditions = [] {
  std::array<RenditionStep, kRenditionTable> t{};
  t[0] = {0x00, 0x07, 0};
  t[1] = {0xFF, 0x08, 0};
  t[5] = t[6] = {0xFF, 0x80, 0};
  t[7] = {0xFF, 0, 7};
  t[8] = {0xFF, 0, 8};
  t[22] = {0xF7, 0, 0};
  t[25] = {0x7F, 0, 0};
  for (int c = 0; c < 8; ++c) {
    t[30 + c] = {0xF8, kAnsiToPc[c], 0};
    t[40 + c] = {0x8F, static_cast<std::uint8_t>(kAnsiToPc[c] << 4), 0};
    t[90 + c] = {0xF0, static_cast<std::uint8_t>(0x08 | kAnsiToPc[c]), 0};
  }
  t[39] = {0xF8, 0x07, 0};
  t[49] = {0x8F, 0, 0};
  return t;
}();

std::uint8_t Rendition(std::uint8_t a, std::uint16_t p) {
  if (p >= kRenditionTable) return a;
  const RenditionStep& step = kRenditions[p];
  if (step.special == 7) return static_cast<std::uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
  if (step.special == 8) return static_cast<std::uint8_t>((a & 0xF8) | ((a >> 4) & 0x07));
  return static_cast<std::uint8_t>((a & step.keep) | step.set);
}

// A colour change with `count` parameters; none at all is one 0.
std::uint8_t Rendered(std::uint8_t attribute, const std::array<std::uint16_t, kMaxAnsiParams>& params, int count) {
  count = std::max(count, 1);
  for (int i = 0; i < count && i < kMaxAnsiParams; ++i) attribute = Rendition(attribute, params[i]);
  return attribute;
}

// The same change as one keep-and-set step, when none of its parameters
// moves bits about (reverse, concealed): false when it cannot be.
bool RenderedAsStep(const std::array<std::uint16_t, kMaxAnsiParams>& params, int count, KnownRendition& known) {
  std::uint8_t keep = 0xFF, set = 0;
  count = std::max(count, 1);
  for (int i = 0; i < count && i < kMaxAnsiParams; ++i) {
    if (params[i] >= kRenditionTable) continue;
    const RenditionStep& step = kRenditions[params[i]];
    if (step.special != 0) return false;
    keep &= step.keep;
    set = static_cast<std::uint8_t>((set & step.keep) | step.set);
  }
  known.keep = keep;
  known.set = set;
  return true;
}

void SelectRendition(AnsiDriver& d) {
  d.screen.attribute = Rendered(d.screen.attribute, d.parser.params, d.parser.count);
}

void SaveCursor(AnsiDriver& d) { d.screen.savedColumn = d.screen.column, d.screen.savedRow = d.screen.row; }
void RestoreCursor(AnsiDriver& d) { d.screen.column = d.screen.savedColumn, d.screen.row = d.screen.savedRow; }

struct SequenceHandler {
  std::uint8_t final;
  void (*act)(AnsiDriver&);
};

// Every control sequence we act on; `p` (key reassignment) is deliberately
// not here, nor the device reports, which would answer through the keyboard.
constexpr SequenceHandler kSequences[] = {
    {'A', CursorUp},       {'B', CursorDown},    {'C', CursorRight},  {'D', CursorLeft},
    {'H', CursorPosition}, {'f', CursorPosition}, {'J', EraseDisplay}, {'K', EraseLine},
    {'m', SelectRendition}, {'s', SaveCursor},   {'u', RestoreCursor},
};

constexpr SequenceHandler kEscapes[] = {{'7', SaveCursor}, {'8', RestoreCursor}};

void Dispatch(AnsiDriver& d, std::uint8_t final, const SequenceHandler* begin,
              const SequenceHandler* end) {
  auto it = std::find_if(begin, end, [final](const SequenceHandler& h) { return h.final == final; });
  if (it != end) it->act(d);
}

}  // namespace

void AnsiPut(AnsiDriver& d, std::uint8_t byte) {
  AnsiAction action = AnsiFeed(d.parser, byte);
  switch (action.kind) {
    case AnsiAction::Kind::Print: PutGlyph(d.screen, action.byte); break;
    case AnsiAction::Kind::Control: Control(d.screen, action.byte); break;
    case AnsiAction::Kind::Csi:
      Dispatch(d, action.byte, std::begin(kSequences), std::end(kSequences));
      break;
    case AnsiAction::Kind::Escape:
      Dispatch(d, action.byte, std::begin(kEscapes), std::end(kEscapes));
      break;
    case AnsiAction::Kind::None: break;
  }
}

namespace {

// The bytes a run of glyphs stops at: what the parser must see.
constexpr std::array<bool, 256> kRunStops = [] {
  std::array<bool, 256> stops{};
  for (int b = 0; b < 256; ++b) stops[b] = b == kEsc || IsActedControl(static_cast<std::uint8_t>(b));
  return stops;
}();

// Eight bytes at once: whether one of them is a control byte (below 20h).
bool HasControlByte(std::uint64_t eight) {
  return ((eight - 0x2020202020202020ull) & ~eight & 0x8080808080808080ull) != 0;
}

// The bytes of the colour change that `bytes` starts (ESC [ ...), after the
// ESC [ and up to and with the final byte, as one word: up to seven
// parameter bytes. 0 when there can be no such change that short there (no
// ESC [, no final byte among the eight, or fewer than ten bytes to look at).
std::uint64_t RenditionWord(const std::uint8_t* bytes, std::size_t size) {
  if (size < 10 || bytes[1] != '[' || std::endian::native != std::endian::little) return 0;
  std::uint64_t word;
  std::memcpy(&word, bytes + 2, 8);
  std::uint64_t finals = word & 0xC0C0C0C0C0C0C0C0ull;  // bytes from 40h up
  if (finals == 0) return 0;
  int length = std::countr_zero(finals) / 8 + 1;
  if (length < 8) word &= (1ull << (8 * length)) - 1;
  return (word >> (8 * (length - 1))) == 'm' ? word : 0;
}

// Two places for each hash: a screen's colour changes are a few dozen words
// that differ in a digit or two, and where two of them shared one place they
// would push each other out at every use.
KnownRendition* KnownPair(AnsiDriver& d, std::uint64_t word) {
  return &d.known[((word * 0x9E3779B97F4A7C15ull) >> 57) * 2];
}
static_assert(kKnownRenditions == 256, "a pair's index is the top seven bits of the hash");

const KnownRendition* Known(AnsiDriver& d, std::uint64_t word) {
  const KnownRendition* pair = KnownPair(d, word);
  if (pair[0].bytes == word) return &pair[0];
  if (pair[1].bytes == word) return &pair[1];
  return nullptr;
}

// The newest goes first; the one it pushes aside takes the second place.
void Learn(AnsiDriver& d, const KnownRendition& learnt) {
  KnownRendition* pair = KnownPair(d, learnt.bytes);
  pair[1] = pair[0];
  pair[0] = learnt;
}

// The cells of eight glyphs, each followed by the attribute: one vector
// instruction interleaves them where the processor has it.
void EightCells(std::uint8_t* cell, std::uint64_t eight, std::uint8_t attribute) {
#if defined(__SSE2__)
  __m128i cells = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(eight)),
                                    _mm_set1_epi8(static_cast<char>(attribute)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), cells);
#else
  for (int half = 0; half < 2; ++half) {
    std::uint64_t x = static_cast<std::uint32_t>(eight >> (32 * half));
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    x |= 0x0100010001000100ull * attribute;
    std::memcpy(cell + 8 * half, &x, 8);
  }
#endif
}

// A control sequence of digits and semicolons, as FeedParameter reads them.
struct PlainSequence {
  std::array<std::uint16_t, kMaxAnsiParams> params{};
  std::uint8_t count = 0;
  bool digits = false;
  std::size_t end = 0;  // where its final byte is; 0 when it is no such sequence
};

// The parameter being read stays in a register and is stored at its end.
PlainSequence ReadPlainSequence(const std::uint8_t* bytes, std::size_t size) {
  PlainSequence q;
  if (size < 3 || bytes[1] != '[') return q;
  unsigned count = 0, value = 0;
  std::size_t n = 2;
  for (; n < size; ++n) {
    unsigned b = bytes[n];
    if (b - '0' <= 9) {
      value = std::min(value * 10 + (b - '0'), unsigned{kMaxAnsiParamValue});
      count = std::max(count, 1u);
      q.digits = true;
    } else if (b == ';') {
      count = std::max(count, 1u);
      if (count <= kMaxAnsiParams) q.params[count++ - 1] = static_cast<std::uint16_t>(value);
      value = 0;
    } else {
      break;
    }
  }
  if (count >= 1 && count <= kMaxAnsiParams) q.params[count - 1] = static_cast<std::uint16_t>(value);
  q.count = static_cast<std::uint8_t>(count);
  if (n < size && bytes[n] >= 0x40 && bytes[n] < 0x7F) q.end = n;
  return q;
}

// The plain stretch of a screen read straight on, the cursor and colour kept
// at hand: glyphs that stay on their row, CR, a line feed that stays on the
// screen, and control sequences of digits and semicolons (the colour changes
// and cursor moves of ANSI art). It stops before anything else, so the
// byte-wise path takes that up in the state it would have reached itself: a
// glyph in the last column (it wraps), a line feed that scrolls, another
// control byte, any other sequence or one cut off by the end of the bytes;
// and once the cursor is on or below row `limit`. Answers how many bytes.
std::size_t PutPlain(AnsiDriver& d, const std::uint8_t* bytes, std::size_t size, int limit) {
  TextScreen& s = d.screen;
  int column = s.column, row = s.row;
  std::uint8_t attribute = s.attribute;
  std::size_t i = 0;

  while (i < size && row < limit) {
    std::uint8_t b = bytes[i];
    if (!kRunStops[b]) {
      std::size_t most = std::min<std::size_t>(size - i, static_cast<std::size_t>(kScreenColumns - 1 - column));
      if (most == 0) break;
      std::uint8_t* cell = Cell(s, column, row);
      const std::uint8_t* from = bytes + i;
      std::size_t n = 0;
      // Eight glyphs at a time where a word holds its bytes in order.
      for (; std::endian::native == std::endian::little && n + 8 <= most; n += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, from + n, 8);
        if (HasControlByte(eight)) break;
        EightCells(cell + 2 * n, eight, attribute);
      }
      for (; n < most && !kRunStops[from[n]]; ++n) {
        cell[2 * n] = from[n];
        cell[2 * n + 1] = attribute;
      }
      column += static_cast<int>(n);
      i += n;
    } else if (b == kCr) {
      column = 0;
      ++i;
    } else if (b == kLf && row + 1 < kScreenRows) {
      ++row;
      ++i;
    } else if (b == kEsc) {
      // A colour change seen before is known by its bytes alone.
      std::uint64_t word = RenditionWord(bytes + i, size - i);
      if (word != 0) {
        if (const KnownRendition* known = Known(d, word)) {
          attribute = static_cast<std::uint8_t>((attribute & known->keep) | known->set);
          i += 2 + static_cast<std::size_t>(std::bit_width(word) + 7) / 8;
          continue;
        }
      }

      PlainSequence q = ReadPlainSequence(bytes + i, size - i);
      if (q.end == 0) break;
      std::uint8_t final = bytes[i + q.end];
      i += q.end + 1;
      if (final == 'm') {
        attribute = Rendered(attribute, q.params, q.count);
        KnownRendition learnt;
        if (word != 0 && RenderedAsStep(q.params, q.count, learnt)) {
          learnt.bytes = word;
          Learn(d, learnt);
        }
        continue;
      }

      // The other sequences see the screen and the parser as they are.
      s.column = column, s.row = row, s.attribute = attribute;
      d.parser.phase = AnsiParser::Phase::Ground;
      d.parser.params = q.params;
      d.parser.count = q.count;
      d.parser.digits = q.digits;
      d.parser.foreign = false;
      Dispatch(d, final, std::begin(kSequences), std::end(kSequences));
      column = s.column, row = s.row, attribute = s.attribute;
    } else {
      break;
    }
  }

  s.column = column, s.row = row, s.attribute = attribute;
  return i;
}

}  // namespace

std::size_t AnsiWriteAbove(AnsiDriver& d, std::string_view bytes, int row) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (d.screen.row < row && d.parser.phase == AnsiParser::Phase::Ground) {
      std::size_t plain = PutPlain(d, data + i, bytes.size() - i, row);
      i += plain;
      if (d.screen.row >= row) return i;
      if (i == bytes.size()) break;
    }

    AnsiPut(d, data[i++]);
    if (d.screen.row >= row) return i;
  }
  return i;
}

void AnsiWrite(AnsiDriver& d, std::string_view bytes) { AnsiWriteAbove(d, bytes, kScreenRows); }

void ScreenClear(TextScreen& s) {
  Blank(s, 0, kScreenColumns * kScreenRows);
  s.column = 0;
  s.row = 0;
}

void ScreenClearToEol(TextScreen& s) { Blank(s, CursorIndex(s), (s.row + 1) * kScreenColumns); }

void ScreenScrollUp(TextScreen& s) {
  RoomToSlide(s);
  s.origin += kScreenRowBytes;
  Blank(s, (kScreenRows - 1) * kScreenColumns, kScreenRows * kScreenColumns);
}

// The screen slides down a row; the rows below the window come along, one
// row further down the store, and so stay where they were on the screen. The
// window's new last row takes the place of the first row below it.
void ScreenScrollRowsUp(TextScreen& s, int bottom) {
  bottom = std::clamp(bottom, 1, kScreenRows);
  RoomToSlide(s);
  std::uint8_t* cells = s.store.data() + s.origin;
  std::size_t windowEnd = static_cast<std::size_t>(bottom) * kScreenRowBytes;
  std::memmove(cells + windowEnd + kScreenRowBytes, cells + windowEnd, kVideoBytes - windowEnd);

  // Four cells a word: the last row's colours, blanks for its characters.
  const std::uint8_t* last = cells + windowEnd - kScreenRowBytes;
  std::uint8_t* fresh = cells + windowEnd;
  constexpr std::uint64_t kColours = std::endian::native == std::endian::little ? 0xFF00FF00FF00FF00ull : 0x00FF00FF00FF00FFull;
  constexpr std::uint64_t kBlanks = 0x0101010101010101ull * kBlank & ~kColours;
  for (std::size_t at = 0; at < kScreenRowBytes; at += 8) {
    std::uint64_t four;
    std::memcpy(&four, last + at, 8);
    four = (four & kColours) | kBlanks;
    std::memcpy(fresh + at, &four, 8);
  }
  s.origin += kScreenRowBytes;
}

void AnsiWriteScrolling(AnsiDriver& d, std::string_view bytes, int bottom) {
  bottom = std::clamp(bottom, 1, kScreenRows);
  while (!bytes.empty()) {
    bytes.remove_prefix(AnsiWriteAbove(d, bytes, bottom));
    if (d.screen.row >= bottom) {
      ScreenScrollRowsUp(d.screen, bottom);
      d.screen.row = bottom - 1;
    }
  }
}

std::string AnsiStripped(std::string_view bytes) {
  AnsiParser parser;
  std::string out;
  for (char c : bytes) {
    AnsiAction a = AnsiFeed(parser, static_cast<std::uint8_t>(c));
    bool keep = a.kind == AnsiAction::Kind::Print ||
                (a.kind == AnsiAction::Kind::Control && a.byte != kBel && a.byte != kBs);
    if (keep && (a.byte >= 0x20 || a.byte == kCr || a.byte == kLf || a.byte == kTab))
      out += static_cast<char>(a.byte);
  }
  return out;
}

}  // namespace platform
