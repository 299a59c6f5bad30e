// How a DOS path names a Linux file. A path that starts with "/" is native,
// rooted at "/" whatever the drives map to; "X:" maps to $DOS_DRIVE_X (an
// unset drive to "/"); "\" starts at the root of the current drive; other
// paths are relative to the current directory. In every form backslashes are
// slashes, and each component that does not exist as written is looked up
// without regard to case; what is still missing keeps the name as written.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string NativePath(std::string_view dosPath);
// The drive of paths that name none, 'C' at start.
char CurrentDrive();
void SetCurrentDrive(char drive);
// DOS wildcard match of one file name: '?' one character (or none at the end
// of the name or extension), '*' the rest of the name or the extension.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace platform
