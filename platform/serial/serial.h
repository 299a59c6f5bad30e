// The serial driver behind software interrupt 14h. The door only ever speaks
// to it through Intr(0x14); Flush and the wait descriptors are the platform's
// own business (draining before waits, waking the idle poll).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/registers.h"

namespace platform {

struct SerialDriver {
  virtual ~SerialDriver() = default;
  virtual void Call(Registers& regs) = 0;
  // Drains the transmit buffers without waiting for room.
  virtual void Flush() = 0;
  // Descriptors on which received data or a hang-up wakes the idle wait;
  // after it the next status call looks at the line at once.
  virtual void WaitDescriptors(std::vector<int>& fds) = 0;
  // The door is ending: drain what is buffered (bounded) and let go.
  virtual void Shutdown() = 0;
  // The BBS handed the caller's telnet socket over as `handle` (port 0 is
  // COM1): the port reaches the caller there unless FOSSIL_COM<n> names
  // another line. Told before the port is initialised.
  virtual void UseCallerSocket(std::uint8_t port, int handle) = 0;
};

void UseCallerSocket(std::uint8_t port, int handle);

}  // namespace platform
