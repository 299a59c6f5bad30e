// A tossed message's text read in its character set, through the C
// library's iconv as the door reads it, and its lines wrapped as the editor
// wraps a caller's typing.
#include "app/relay_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/charset_linux.h"
#include "platform/services.h"
#include "tests/fakes/fakes.h"

namespace {

TEST(RelayText, EachCharacterSetReadsAsItsCodePage437Characters) {
  fakes::FakePlatform platform;
  platform::Installed().charsets = &platform::LinuxCharsetService();
  struct Case {
    const char* chrs;
    std::string bytes, cp437;
  } cases[] = {
      {"", "Gr\x81\xE1" "e", "Gr\x81\xE1" "e"},  // none given is code page 437
      {"CP437 2", "\xC9\xCD\xBB", "\xC9\xCD\xBB"},
      {"IBMPC 2", "\x94", "\x94"},
      {"UTF-8 4", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x95\x94", "Gr\x81\xE1" "e \xC9"},
      {"utf-8 4", "\xC3\xB6", "\x94"},
      {"LATIN-1 2", "K\xF6ln \xB0", "K\x94ln \xF8"},
      {"CP850 2", "\x94\xD0", "\x94?"},  // ð has no code page 437 form
      {"CP866 2", "\x80\xE0", "??"},     // nor have Cyrillic letters
      {"ASCII 1", "a\xE9z", "a?z"},
      // A character whose form would be a control byte's glyph, and a UTF-8
      // sequence cut off or out of place, each one stand-in.
      {"UTF-8 4", "\xE2\x86\x92|\xC3|\xFF", "?|?|?"},
      // Below 128 all are ASCII: colour escapes and control bytes go on to
      // be kept or blanked as a caller's are.
      {"UTF-8 4", "\x1B[1m\x07", "\x1B[1m\x07"},
      {"NO-SUCH-SET 1", "\x94", "\x94"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::InCp437(c.chrs, c.bytes), c.cp437) << c.chrs << " " << c.bytes;
}

TEST(RelayText, LongLinesWrapAsTheEditorWrapsThem) {
  std::string seventy(70, 'a');
  struct Case {
    std::string line;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {""}},
      {seventy, {seventy}},
      // No blank to break at: the one character past the width stays.
      {seventy + "b", {seventy + "b"}},
      {seventy + "bc", {seventy + "b", "c"}},
      // The blank stays at the end of the line, as the editor leaves it.
      {std::string(65, 'a') + " bbbbbbbbbb", {std::string(65, 'a') + " ", "bbbbbbbbbb"}},
      {"a " + std::string(69, 'b'), {"a ", std::string(69, 'b')}},
      // A blank first on the line is no place to break.
      {" " + seventy, {" " + seventy}},
  };
  for (const Case& c : cases) EXPECT_EQ(app::WrapAsEditor(c.line), c.lines) << c.line;
}

}  // namespace
