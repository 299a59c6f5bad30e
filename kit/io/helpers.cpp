// Names, keywords and file presence, used all through the kit and the door.
// ProperName and UpperText touch the letters a to z only: the accented
// letters of code page 437 are left as the caller typed them.
#include "kit/io/helpers.h"

#include "platform/files/files.h"

namespace kit {

namespace {

// Find-first with every attribute bit, so directories and hidden files count.
constexpr std::uint8_t kAnyAttribute = 0x3F;

bool IsSmall(char c) { return c >= 'a' && c <= 'z'; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

Str ProperName(std::string_view text) {
  Str result(text);

  // A word starts after a blank or hyphen of the input, not of the result.
  for (std::size_t i = 0; i < result.size(); ++i) {
    bool wordStart = i == 0 || text[i - 1] == ' ' || text[i - 1] == '-';
    char c = result[i];
    if (wordStart && IsSmall(c)) result[i] = static_cast<char>(c - 32);
    if (!wordStart && IsCapital(c)) result[i] = static_cast<char>(c + 32);
  }
  return result;
}

Str UpperText(std::string_view text) {
  Str result(text);
  for (std::size_t i = 0; i < result.size(); ++i)
    if (IsSmall(result[i])) result[i] = static_cast<char>(result[i] - 32);
  return result;
}

bool FileExists(std::string_view name) {
  return platform::FindFirst(name, kAnyAttribute);
}

}  // namespace kit
