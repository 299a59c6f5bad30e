// The POSIX file service.
#pragma once

#include <string>

#include "platform/files/files.h"

namespace platform {

Files& LinuxFileService();
std::string DosFormOfCurrentDir(const std::string& native);

}  // namespace platform
