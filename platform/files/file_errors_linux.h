// The system's answers about files in the terms the door speaks: DOS error
// numbers, and words for the sysop.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::linux_files {

// The DOS error for an open that failed with errno `err` on the native path.
int OpenError(int err, const std::string& native);
int WriteError(int err);
// What stands where a file was expected, in words for the sysop.
const char* NotAFile(mode_t mode);

}  // namespace platform::linux_files
