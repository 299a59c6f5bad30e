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

}  // namespace platform
