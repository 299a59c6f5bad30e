// The services of a real run on Linux (services_linux.cpp).
#pragma once

#include "platform/services.h"

namespace platform {

// The Linux implementations, made once for the process. The serial driver
// reads FOSSIL_COM<n>; with `stdio` the console lives in memory only and there
// is no local keyboard.
Services LinuxServices();
// For the sysop's commands that run beside the door (the network's toss, the
// message history): files, clock and environment, a console whose bytes go
// to standard output as they are, no keyboard and no serial driver.
Services ToolServices();

}  // namespace platform
