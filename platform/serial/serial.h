// The serial driver behind software interrupt 14h. The door only ever speaks
// to it through Intr(0x14); Flush and Shutdown are the platform's own
// business (draining before waits and at the end).
#pragma once

#include "platform/registers.h"

namespace platform {

struct SerialDriver {
  virtual ~SerialDriver() = default;
  virtual void Call(Registers& regs) = 0;
  // Drains the transmit buffers without waiting for room.
  virtual void Flush() = 0;
  // The door is ending: drain what is buffered (bounded) and let go.
  virtual void Shutdown() = 0;
};

}  // namespace platform
