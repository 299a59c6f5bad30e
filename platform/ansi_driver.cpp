// The ANSI console driver. The parser follows the usual terminal state
// machine (ground, escape, control sequence, control string) so that it
// knows where every sequence ends, also sequences it does not act on. The
// driver acts on the cursor, erase and colour sequences of the DOS ANSI
// driver; key reassignment, device reports and every control string are
// swallowed.
#include "platform/ansi_driver.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace platform {

namespace {

constexpr std::uint8_t kBel = 7, kBs = 8, kTab = 9, kLf = 10, kCr = 13;
constexpr std::uint8_t kCan = 0x18, kSub = 0x1A, kEsc = 0x1B;
constexpr std::uint8_t kBlank = ' ';

bool IsActedControl(std::uint8_t b) {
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

TextScreen::TextScreen() {
  for (std::size_t i = 0; i < kVideoBytes; i += 2) cells[i] = kBlank, cells[i + 1] = 0x07;
}

namespace {

std::uint8_t* Cell(TextScreen& s, int column, int row) {
  return &s.cells[static_cast<std::size_t>(row * kScreenColumns + column) * 2];
}

void Blank(TextScreen& s, int from, int to) {  // cell indexes, to exclusive
  for (int i = from; i < to; ++i) {
    s.cells[static_cast<std::size_t>(i) * 2] = kBlank;
    s.cells[static_cast<std::size_t>(i) * 2 + 1] = s.attribute;
  }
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

std::uint8_t Rendition(std::uint8_t a, std::uint16_t p) {
  if (p == 0) return 0x07;
  if (p == 1) return a | 0x08;
  if (p == 5 || p == 6) return a | 0x80;
  if (p == 7) return static_cast<std::uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
  if (p == 8) return static_cast<std::uint8_t>((a & 0xF8) | ((a >> 4) & 0x07));
  if (p == 22) return a & 0xF7;
  if (p == 25) return a & 0x7F;
  if (p >= 30 && p <= 37) return static_cast<std::uint8_t>((a & 0xF8) | kAnsiToPc[p - 30]);
  if (p == 39) return static_cast<std::uint8_t>((a & 0xF8) | 0x07);
  if (p >= 40 && p <= 47) return static_cast<std::uint8_t>((a & 0x8F) | (kAnsiToPc[p - 40] << 4));
  if (p == 49) return a & 0x8F;
  if (p >= 90 && p <= 97) return static_cast<std::uint8_t>((a & 0xF0) | 0x08 | kAnsiToPc[p - 90]);
  return a;
}

void SelectRendition(AnsiDriver& d) {
  int count = std::max<int>(d.parser.count, 1);
  for (int i = 0; i < count && i < kMaxAnsiParams; ++i)
    d.screen.attribute = Rendition(d.screen.attribute, d.parser.params[i]);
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

// Glyphs that stay on the cursor's row, written straight into the cells:
// most of what a screen is made of. Stops before the last column, whose glyph
// wraps, and before anything the parser must see. Answers how many.
std::size_t PutGlyphRun(TextScreen& s, const std::uint8_t* bytes, std::size_t size) {
  std::size_t most = std::min<std::size_t>(size, static_cast<std::size_t>(kScreenColumns - 1 - s.column));
  std::uint8_t* cell = Cell(s, s.column, s.row);
  std::uint8_t attribute = s.attribute;
  std::size_t n = 0;
  while (n < most && (bytes[n] >= 0x20 || (bytes[n] != kEsc && !IsActedControl(bytes[n])))) {
    cell[0] = bytes[n];
    cell[1] = attribute;
    cell += 2;
    ++n;
  }
  s.column += static_cast<int>(n);
  return n;
}

// A control sequence of digits and separators read straight on, the colour
// changes of an ANSI screen: the parser ends in the state that feeding the
// bytes one by one leaves, and a sequence cut off by the end of the bytes, or
// holding anything else, is left to the byte-wise path where it stops.
// Answers how many bytes were read.
std::size_t PutPlainSequence(AnsiDriver& d, const std::uint8_t* bytes, std::size_t size) {
  if (size < 2 || bytes[0] != kEsc || bytes[1] != '[') return 0;
  StartSequence(d.parser, AnsiParser::Phase::Csi);

  // As FeedParameter takes digits and semicolons, without its other cases.
  AnsiParser& p = d.parser;
  std::size_t n = 2;
  for (; n < size; ++n) {
    std::uint8_t b = bytes[n];
    if (b >= '0' && b <= '9') {
      if (p.count == 0) p.count = 1;
      if (p.count <= kMaxAnsiParams) {
        std::uint16_t& v = p.params[p.count - 1];
        v = static_cast<std::uint16_t>(std::min<int>(v * 10 + (b - '0'), kMaxAnsiParamValue));
      }
      p.digits = true;
    } else if (b == ';') {
      if (p.count == 0) p.count = 1;
      if (p.count <= kMaxAnsiParams) ++p.count;
    } else {
      break;
    }
  }
  if (n == size || bytes[n] < 0x40 || bytes[n] >= 0x7F) return n;

  d.parser.phase = AnsiParser::Phase::Ground;
  if (bytes[n] == 'm') {
    SelectRendition(d);
  } else {
    Dispatch(d, bytes[n], std::begin(kSequences), std::end(kSequences));
  }
  return n + 1;
}

}  // namespace

std::size_t AnsiWriteAbove(AnsiDriver& d, std::string_view bytes, int row) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    bool above = d.screen.row < row;
    if (above && d.parser.phase == AnsiParser::Phase::Ground) {
      std::size_t run = PutGlyphRun(d.screen, data + i, bytes.size() - i);
      i += run;
      if (run > 0) continue;

      std::size_t sequence = PutPlainSequence(d, data + i, bytes.size() - i);
      i += sequence;
      if (sequence > 0 && d.screen.row >= row) return i;
      if (sequence > 0) continue;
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
  constexpr std::size_t kRowBytes = kScreenColumns * 2;
  std::memmove(s.cells.data(), s.cells.data() + kRowBytes, kVideoBytes - kRowBytes);
  Blank(s, (kScreenRows - 1) * kScreenColumns, kScreenRows * kScreenColumns);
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
