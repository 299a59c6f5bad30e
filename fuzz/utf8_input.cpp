// Fuzz target: what a UTF-8 caller's terminal sends, turned into the door's
// code page 437. However the bytes arrive in reads, the door sees the same
// bytes; it never sees more bytes than came in; and what it sees, sent back
// to the terminal, comes in again unchanged. A cursor report taken out of the
// stream leaves the rest as it was.
//
// Input: byte 0 gives the number of cuts (bits 0-2); the next bytes are the
// cut positions; the rest is what the terminal sent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/serial/utf8_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Split split = fuzz::TakeSplit(data, size);

  platform::Utf8Link whole;
  std::string door;
  platform::Utf8Receive(whole, split.stream, door);
  fuzz::Require(door.size() <= split.stream.size());

  platform::Utf8Link pieces;
  std::string cut;
  std::size_t from = 0;
  for (std::size_t at : split.cuts) {
    platform::Utf8Receive(pieces, split.stream.substr(from, at - from), cut);
    from = at;
  }
  platform::Utf8Receive(pieces, split.stream.substr(from), cut);
  fuzz::Require(cut == door);

  // The form feed goes out as a clear, which is not one byte coming back.
  std::string kept;
  for (char c : door)
    if (c != '\f') kept += c;
  std::string wire;
  platform::Utf8Send(kept, wire);
  platform::Utf8Link back;
  std::string again;
  platform::Utf8Receive(back, wire, again);
  fuzz::Require(again == kept);
  fuzz::Require(platform::Utf8Fitting(kept, wire.size()) == kept.size());

  std::string rest(split.stream);
  platform::CursorReport report;
  if (platform::TakeCursorReport(rest, 0, report)) {
    fuzz::Require(rest.size() < split.stream.size());
    fuzz::Require(report.row >= 0 && report.column >= 0);
  } else {
    fuzz::Require(rest == split.stream);
  }
  return 0;
}
