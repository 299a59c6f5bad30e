// The serial driver stand-in: int 14h answered for up to four ports whose
// backends FOSSIL_COM<n> chooses.
#pragma once

#include <chrono>
#include <memory>

#include "platform/serial/serial.h"

namespace platform {

struct SerialTimeouts {
  // Transmit (01h) and receive (02h) give up when the line has moved
  // nothing for this long (MakeLinuxSerial() takes KQ_STALL, as StallSeconds()).
  std::chrono::milliseconds stall{30000};
  // De-initialisation and shutdown wait this long at most for the buffer.
  std::chrono::milliseconds drain{2000};
};

std::unique_ptr<SerialDriver> MakeLinuxSerial();
std::unique_ptr<SerialDriver> MakeLinuxSerial(const SerialTimeouts& timeouts);
// True when one of FOSSIL_COM1..4 is `stdio`: standard input and output then
// belong to the caller.
bool SerialOwnsStdio();

}  // namespace platform
