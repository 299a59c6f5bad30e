// The screen as text, as the sysop's terminal keeps it after the door ends.
#include "platform/console/text_screen.h"

#include <gtest/gtest.h>

#include "platform/console/ansi_driver.h"

namespace platform {
namespace {

TEST(TextScreen, TextRunsFromTheFirstWrittenRowToTheCursorsRow) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"blank screen", "", ""},
      {"rows above the first written one left out", "\x1b[3;1H\x1b[1;33mFirst  \r\n\r\n\x01 last\r\n",
       "First\r\n\r\n☺ last\r\n\r\n"},
      {"code page 437 glyphs, control range too", "\xC9\xCD\xBB \x03\x0c\xFE", "╔═╗ ♥♀■\r\n"},
      {"rows below the cursor left out", "top\x1b[25;1Hbar\x1b[2;5H", "top\r\n\r\n"},
  };
  for (const Case& c : cases) {
    AnsiDriver d;
    AnsiWrite(d, c.bytes);
    EXPECT_EQ(ScreenText(d.screen), c.text) << c.name;
  }
}

}  // namespace
}  // namespace platform
