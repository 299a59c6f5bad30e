// The system clock and the idle wait.
#pragma once

#include "platform/clock.h"

namespace platform {

Clock& LinuxClockService();

}  // namespace platform
