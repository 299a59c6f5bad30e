// What a line may hold in the message files, typed here or tossed in from
// another BBS: colour codes whole, a cursor-forward as its blanks, nothing
// else that a reader's terminal would act on.
#include <gtest/gtest.h>

#include <string>

#include "app/messages.h"

namespace {

TEST(StoredLine, KeepsColourAndTheShapeOfArtAndNothingElseThatActs) {
  const std::string e = "\x1b";
  struct Case {
    const char* what;
    std::string line, stored;
  } cases[] = {
      {"colour", e + "[1;31mred" + e + "[m", e + "[1;31mred" + e + "[m"},
      {"a cursor-forward", "a" + e + "[5Cb", "a     b"},
      {"a cursor-forward of one", "a" + e + "[Cb", "a b"},
      {"Ctrl-Right is no cursor-forward", "a" + e + "[1;5Cb", "a [1;5Cb"},
      {"a cursor move", e + "[10;5Hx", " [10;5Hx"},
      {"control bytes", "a\x0c\x07\x01z", "a   z"},
      {"a forward past the line's room, cut with nothing broken", std::string(240, 'x') + e + "[9999C" + e + "[1m",
       std::string(240, 'x') + std::string(15, ' ')},
  };
  for (const Case& c : cases) EXPECT_EQ(app::StoredLine(c.line).Str(), c.stored) << c.what;
}

}  // namespace
