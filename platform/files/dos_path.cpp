// The DOS side of paths: the current drive and wildcard names. How a path
// names a Linux file is dos_path_linux.cpp.
#include "platform/files/dos_path.h"

#include <cctype>
#include <string>

namespace platform {

namespace {

char currentDrive = 'C';

bool MatchField(std::string_view pattern, std::string_view field) {
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    char p = pattern[i];
    if (p == '*') return true;
    if (p == '?') {
      continue;  // one character, or none at the end of the field
    }
    if (i >= field.size()) return false;
    if (std::toupper(static_cast<unsigned char>(p)) !=
        std::toupper(static_cast<unsigned char>(field[i])))
      return false;
  }
  if (field.size() > pattern.size()) return false;
  // '?' past the end of the field matched nothing; a '?' inside it matched one.
  return true;
}

}  // namespace

char CurrentDrive() { return currentDrive; }
void SetCurrentDrive(char drive) {
  currentDrive = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  auto split = [](std::string_view s) {
    std::size_t dot = s.rfind('.');
    if (dot == std::string_view::npos) return std::pair(s, std::string_view());
    return std::pair(s.substr(0, dot), s.substr(dot + 1));
  };
  auto [patternName, patternExt] = split(pattern);
  auto [fileName, fileExt] = split(name);
  return MatchField(patternName, fileName) && MatchField(patternExt, fileExt);
}

}  // namespace platform
