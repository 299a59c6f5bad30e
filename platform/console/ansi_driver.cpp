// The driver's side: the control sequences it acts on (cursor moves, erase,
// colours, the saved cursor). Two kinds of stretch are common enough to be
// taken without asking the parser about each byte, with the very effect the
// parser would have: runs of glyphs, and whole sequences of digits and
// semicolons (the colour changes and cursor moves of ANSI art).
#include "platform/console/ansi_driver.h"

#include <algorithm>
#include <array>

#include "platform/control_bytes.h"

namespace platform {

namespace {

int Clamp(int v, int low, int high) { return std::max(low, std::min(v, high)); }
int CursorIndex(const TextScreen& s) { return s.row * kScreenColumns + s.column; }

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
    case 0: ScreenBlank(s, CursorIndex(s), kScreenColumns * kScreenRows); break;
    case 1: ScreenBlank(s, 0, CursorIndex(s) + 1); break;
    case 2: ScreenClear(s); break;
    default: break;
  }
}

void EraseLine(AnsiDriver& d) {
  TextScreen& s = d.screen;
  int start = s.row * kScreenColumns;
  switch (d.parser.count ? d.parser.params[0] : 0) {
    case 0: ScreenBlank(s, CursorIndex(s), start + kScreenColumns); break;
    case 1: ScreenBlank(s, start, CursorIndex(s) + 1); break;
    case 2: ScreenBlank(s, start, start + kScreenColumns); break;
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

// A colour change; none at all is one 0.
void SelectRendition(AnsiDriver& d) {
  int count = std::clamp<int>(d.parser.count, 1, kMaxAnsiParams);
  for (int i = 0; i < count; ++i) d.screen.attribute = Rendition(d.screen.attribute, d.parser.params[i]);
}

void SaveCursor(AnsiDriver& d) { d.screen.savedColumn = d.screen.column, d.screen.savedRow = d.screen.row; }
void RestoreCursor(AnsiDriver& d) { d.screen.column = d.screen.savedColumn, d.screen.row = d.screen.savedRow; }

struct SequenceHandler {
  std::uint8_t final;
  void (*act)(AnsiDriver&);
};

// Every control sequence we act on, colour changes first as the most
// common; `p` (key reassignment) is deliberately not here, nor the device
// reports, which would answer through the keyboard.
constexpr SequenceHandler kSequences[] = {
    {'m', SelectRendition}, {'A', CursorUp},       {'B', CursorDown},    {'C', CursorRight},
    {'D', CursorLeft},      {'H', CursorPosition}, {'f', CursorPosition}, {'J', EraseDisplay},
    {'K', EraseLine},       {'s', SaveCursor},     {'u', RestoreCursor},
};

constexpr SequenceHandler kEscapes[] = {{'7', SaveCursor}, {'8', RestoreCursor}};

template <std::size_t N>
void Dispatch(AnsiDriver& d, std::uint8_t final, const SequenceHandler (&table)[N]) {
  for (const SequenceHandler& h : table) {
    if (h.final == final) {
      h.act(d);
      return;
    }
  }
}

// The bytes that are no glyph in ground state.
constexpr std::array<bool, 256> kRunStops = [] {
  std::array<bool, 256> stops{};
  for (int b = 0; b < 256; ++b) stops[b] = b == kEsc || IsActedControl(static_cast<std::uint8_t>(b));
  return stops;
}();

// Puts the glyphs `bytes` starts with, in ground state, up to the last
// column but one: the glyph that wraps, and so may scroll, goes byte by
// byte. Answers how many.
std::size_t PutGlyphRun(TextScreen& s, const std::uint8_t* bytes, std::size_t size) {
  std::size_t most = std::min<std::size_t>(size, static_cast<std::size_t>(kScreenColumns - 1 - s.column));
  std::uint8_t* cell = s.cells.data() + static_cast<std::size_t>(CursorIndex(s)) * 2;
  std::size_t n = 0;
  for (; n < most && !kRunStops[bytes[n]]; ++n) {
    cell[2 * n] = bytes[n];
    cell[2 * n + 1] = s.attribute;
  }
  s.column += static_cast<int>(n);
  return n;
}

// The control sequence `bytes` starts, when it is ESC [ and digits and
// semicolons up to a final byte, all there and of at most kMaxAnsiParams
// parameters (the colour changes and cursor moves of ANSI art): read into
// the parser as the parser itself reads it, byte by byte. Answers its length,
// 0 when it is anything else; then nothing was changed.
std::size_t ReadPlainSequence(AnsiParser& p, const std::uint8_t* bytes, std::size_t size) {
  if (size < 3 || bytes[0] != kEsc || bytes[1] != '[') return 0;
  std::array<std::uint16_t, kMaxAnsiParams> params{};
  int count = 0;
  bool digits = false;
  std::size_t n = 2;
  for (; n < size; ++n) {
    unsigned b = bytes[n];
    if (b - '0' <= 9) {
      count = std::max(count, 1);
      std::uint16_t& v = params[static_cast<std::size_t>(count - 1)];
      v = static_cast<std::uint16_t>(std::min<unsigned>(v * 10u + (b - '0'), kMaxAnsiParamValue));
      digits = true;
    } else if (b == ';') {
      count = std::max(count, 1);
      if (count == kMaxAnsiParams) return 0;
      ++count;
    } else {
      break;
    }
  }
  if (n == size || bytes[n] < 0x40 || bytes[n] > 0x7E) return 0;
  p.phase = AnsiParser::Phase::Ground;
  p.params = params;
  p.count = static_cast<std::uint8_t>(count);
  p.digits = digits;
  p.foreign = false;
  p.quoted = 0;
  return n + 1;
}

}  // namespace

void AnsiPut(AnsiDriver& d, std::uint8_t byte) {
  AnsiAction action = AnsiFeed(d.parser, byte);
  switch (action.kind) {
    case AnsiAction::Kind::Print: ScreenPutGlyph(d.screen, action.byte); break;
    case AnsiAction::Kind::Control: ScreenControl(d.screen, action.byte); break;
    case AnsiAction::Kind::Csi: Dispatch(d, action.byte, kSequences); break;
    case AnsiAction::Kind::Escape: Dispatch(d, action.byte, kEscapes); break;
    case AnsiAction::Kind::None: break;
  }
}

std::size_t AnsiWriteAbove(AnsiDriver& d, std::string_view bytes, int row) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (d.parser.phase == AnsiParser::Phase::Ground && d.screen.row < row) {
      std::size_t run = PutGlyphRun(d.screen, data + i, bytes.size() - i);
      i += run;
      if (run > 0) continue;
      if (std::size_t sequence = ReadPlainSequence(d.parser, data + i, bytes.size() - i)) {
        i += sequence;
        Dispatch(d, data[i - 1], kSequences);
        if (d.screen.row >= row) break;
        continue;
      }
    }
    AnsiPut(d, data[i++]);
    if (d.screen.row >= row) break;
  }
  return i;
}

void AnsiWrite(AnsiDriver& d, std::string_view bytes) { AnsiWriteAbove(d, bytes, kScreenRows); }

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

}  // namespace platform
