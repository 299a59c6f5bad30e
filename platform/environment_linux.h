// The process environment and the DOS stand-in.
#pragma once

#include "platform/environment.h"

namespace platform {

Environment& LinuxEnvironmentService();

}  // namespace platform
