// The serial driver behind software interrupt 14h. The door speaks to it
// through Intr(0x14), and tells it at start-up what no FOSSIL call can say:
// the socket the BBS handed over and the caller's kind of terminal. Flush
// and Shutdown are the platform's own business (draining before waits and at
// the end); the driver takes part in the idle wait by itself (wait_linux.h).
#pragma once

#include <cstdint>

#include "platform/registers.h"
#include "platform/serial/key_sequence.h"

namespace platform {

struct SerialDriver {
  virtual ~SerialDriver() = default;
  virtual void Call(Registers& regs) = 0;
  // Drains the transmit buffers without waiting for room.
  virtual void Flush() = 0;
  // The door is ending: drain what is buffered (bounded) and let go.
  virtual void Shutdown() = 0;
  // The caller on the port (0 for COM1, as in DX) has a UTF-8 terminal: the door's
  // code page 437 goes out as UTF-8 and what the caller types comes in as
  // code page 437 (platform/serial/utf8_link.h).
  virtual void SetUtf8(std::uint16_t port) = 0;
  // Asks the caller's terminal, for at most a second, whether it is a UTF-8
  // one, and sets the port as SetUtf8 does when it is.
  virtual bool AskUtf8(std::uint16_t port) = 0;
  // The drop file names the caller's telnet socket as `handle` (port 0 is
  // COM1), as written, -1 included: the port reaches the caller there unless
  // FOSSIL_COM<n> names another line. Told before the port is initialised.
  virtual void UseCallerSocket(std::uint8_t port, long handle) = 0;
  // Whether lowering DTR drops the caller: not on standard input and output,
  // whose far end the BBS holds and hangs up (or not) itself.
  virtual bool CanHangUp(std::uint16_t port) = 0;
  // The caller's next waiting bytes are one key sent as an escape sequence:
  // how many bytes it has (the door reads them with 02h like any others), the
  // key in `key`. 0 when the next byte is a key of its own, as it is for a
  // driver that does not know sequences.
  virtual std::size_t KeySequenceAhead(std::uint16_t port, SequenceKey& key) {
    (void)port;
    key = SequenceKey::None;
    return 0;
  }
};

void SetCallerUtf8(std::uint16_t port);
bool AskCallerUtf8(std::uint16_t port);
void UseCallerSocket(std::uint8_t port, long handle);
bool CallerCanBeHungUp(std::uint16_t port);
std::size_t CallerKeySequence(std::uint16_t port, SequenceKey& key);

}  // namespace platform
