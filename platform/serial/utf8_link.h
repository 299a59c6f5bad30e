// The caller on an ordinary UTF-8 terminal. The door speaks code page 437,
// and goes on doing so: its bytes are turned into UTF-8 on the way out and
// the terminal's UTF-8 into code page 437 on the way in, so that what the
// door stores and shows the next caller is the same as for any other caller.
//
// Out: bytes 128 to 255 become their glyphs; control bytes stay controls,
// except the form feed, which clears a BBS terminal's screen but not an
// ordinary one's and so becomes ESC[2J ESC[H. In: a character the door has a
// byte for becomes that byte; anything else (a character code page 437 has
// no form for, a glyph of a control byte, a broken sequence) is dropped.
//
// Asking the terminal: a cursor-position report before and after a no-break
// space sent as UTF-8 tells one column (a UTF-8 terminal) from two (one that
// shows the bytes as code page 437 glyphs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The receiving side's state: a character whose bytes came in more than one
// read is put together here.
struct Utf8Link {
  char32_t partial = 0;
  std::uint8_t missing = 0;  // continuation bytes still to come
  std::uint8_t length = 0;   // bytes of the character being put together
};

// The most bytes one door byte becomes (the form feed's clear and home).
constexpr std::size_t kUtf8Widest = 7;

// Appends the door's bytes as the terminal gets them.
void Utf8Send(std::string_view door, std::string& wire);
// How many of the door's bytes, from the start, take at most `room` bytes.
std::size_t Utf8Fitting(std::string_view door, std::size_t room);
// How many bytes from the start go to the wire as they are.
std::size_t Utf8PlainPart(std::string_view door);
// Appends what the terminal sent as code page 437; any split of the stream
// gives the same bytes.
void Utf8Receive(Utf8Link& link, std::string_view wire, std::string& door);

struct CursorReport {
  int row = 0;
  int column = 0;
};

// The question whose answer is a cursor-position report (ESC[row;colR).
constexpr std::string_view kCursorQuestion = "\x1b[6n";
// Sent once the first report is in: the glyph to measure and the question.
constexpr std::string_view kWidthProbe = "\xc2\xa0\x1b[6n";
// Takes the first whole report out of `bytes` from `from` on; the bytes
// around it stay as they were. False while no whole report is there.
bool TakeCursorReport(std::string& bytes, std::size_t from, CursorReport& report);
// The answer: the probe glyph took exactly one column.
bool AnsweredAsUtf8(const CursorReport& before, const CursorReport& after);
// Blanks what the probe glyph may have drawn and puts the cursor back where
// it was; `after` is null when the second report never came.
std::string ProbeCleanup(const CursorReport& before, const CursorReport* after);

}  // namespace platform
