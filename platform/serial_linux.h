// The serial driver stand-in: int 14h answered for up to four ports whose
// backends FOSSIL_COM<n> chooses.
#pragma once

#include <memory>

#include "platform/serial.h"

namespace platform {

std::unique_ptr<SerialDriver> MakeLinuxSerial();
// True when one of FOSSIL_COM1..4 is `stdio`: standard input and output then
// belong to the caller.
bool SerialOwnsStdio();

}  // namespace platform
