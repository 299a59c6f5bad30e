// DOS path rules that need no file system: the current drive and wildcard
// names (NativePath, dos_path_linux.h, finds the file).
#pragma once

#include <string_view>

namespace platform {

// The drive of paths that name none, 'C' at start.
char CurrentDrive();
void SetCurrentDrive(char drive);
// DOS wildcard match of one file name: '?' one character (or none at the end
// of the name or extension), '*' the rest of the name or the extension.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace platform
