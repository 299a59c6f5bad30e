// The FOSSIL calls of int 14h, answered for COM1..COM4 (DX = 0..3):
//   01h transmit with wait  AL = byte; AX = status, AH bit 7 = timed out
//   02h receive with wait   AL = byte; AH bit 7 = timed out or no carrier
//   03h status              AH bit 0 data waiting, bit 5 room for a byte,
//                           bit 6 transmit buffer empty; AL bit 7 carrier,
//                           AL bit 3 always set
//   04h, 1Ch initialise     BX = 0; DX = 00FFh only asks whether a driver
//                           is there; AX = 1954h when it (or the port) is
//   05h, 1Dh de-initialise  the buffer drains for a bounded time first
//   06h DTR                 AL = 1 raise, 0 lower (hang up)
//   0Fh flow control        AL bit 1 = CTS/RTS
//   19h write block, no wait CX = count, the buffer at ES:DI (Registers::
//                           block); AX = bytes taken, as many as fit
// Any other call leaves the registers as they are.
#include <poll.h>

#include <string>

#include "platform/runtime.h"
#include "platform/serial/serial_driver_linux.h"

namespace platform::serial {

namespace {

constexpr std::uint16_t kSignature = 0x1954;
// Revision 5; 1Dh is the highest function answered.
constexpr std::uint16_t kRevisionAndTop = 0x051D;
constexpr std::uint16_t kProbePort = 0x00FF;
constexpr std::uint16_t kTimedOut = 0x8000;

}  // namespace

void LinuxSerial::Transmit(Registers& regs) {
  Port* port = PortOf(regs);
  if (!port) return;

  bool timedOut = false;
  if (port->open && port->carrier && !Room(*port)) timedOut = !WaitForRoom(*port);

  if (port->open && port->carrier && !timedOut) Append(*port, static_cast<char>(regs.al()));

  if (port->open && !Room(*port)) Drain(*port);

  regs.ax = static_cast<std::uint16_t>(StatusBits(*port) | (timedOut ? kTimedOut : 0));
}

// Takes what fits and, when the buffer fills, what the line takes now makes
// room for more; it never waits. With no carrier the bytes are taken and
// go nowhere, as a transmitted byte does.
// A stretch at least as long as the buffer, that goes on the wire as it
// is, goes from where it lies, behind what the buffer holds, in one system
// call: through the buffer it would cost a copy and a call every 4 KiB.
void LinuxSerial::WriteBlock(Registers& regs) {
  Port* port = PortOf(regs);
  if (!port) return;

  std::string_view block;
  if (regs.block) block = std::string_view(static_cast<const char*>(regs.block), regs.cx);

  std::size_t taken = 0;
  if (port->open && !port->carrier) taken = block.size();
  while (port->open && port->carrier && taken < block.size()) {
    std::string_view rest = block.substr(taken);
    std::size_t plain = PlainPart(*port, rest);
    if (plain >= kTransmitSize) {
      std::size_t went = 0;
      SendOut(*port, rest.substr(0, plain), went);
      taken += went;
      if (went == plain) continue;
      // The line is full: the rest waits in the buffer as far as it fits.
      if (port->carrier) taken += Buffer(*port, block.substr(taken));
      break;
    }
    if (!Room(*port) && !Drain(*port)) break;
    taken += Buffer(*port, rest);
  }

  if (port->open && !Room(*port)) Drain(*port);
  if (port->open) NoteRoom(*port);

  regs.ax = static_cast<std::uint16_t>(taken);
}

void LinuxSerial::Receive(Registers& regs) {
  Port* port = PortOf(regs);
  if (!port) return;

  if (port->open && !Pending(*port)) WaitForInput(*port);

  if (Pending(*port)) {
    regs.ax = static_cast<std::uint8_t>(port->receive[port->receivePos++]);
  } else {
    regs.ax = kTimedOut;
  }
}

void LinuxSerial::Status(Registers& regs) {
  Port* port = PortOf(regs);
  if (!port) return;

  if (port->open) PollLine(*port, false);

  if (port->open && port->carrier && !Room(*port)) {
    Drain(*port);
    if (!Room(*port)) WaitFor(port->link.out, POLLOUT, static_cast<int>(kRoomWait.count()));
    Drain(*port);
  }
  if (port->open) NoteRoom(*port);

  regs.ax = StatusBits(*port);
}

void LinuxSerial::Initialise(Registers& regs) {
  if (regs.dx == kProbePort) {
    regs.ax = kSignature;
    regs.bx = kRevisionAndTop;
    return;
  }

  std::string where = "COM" + std::to_string(regs.dx + 1);
  Port* port = PortOf(regs);
  if (!port) {
    Report(where, "no such port (COM1 to COM4 are served)");
    regs.ax = 0;
    return;
  }

  if (!port->open && !Open(*port, regs.dx, where)) {
    regs.ax = 0;
    return;
  }

  regs.ax = kSignature;
  regs.bx = kRevisionAndTop;
}

void LinuxSerial::Deinitialise(Registers& regs) {
  Port* port = PortOf(regs);
  if (!port || !port->open) return;

  DrainFor(*port, SteadyClock::now() + timeouts_.drain);

  Release(*port);
}

void LinuxSerial::SetDtr(Registers& regs) {
  Port* port = PortOf(regs);
  if (!port || !port->open) return;
  if (regs.al() != 0) return RaiseDtr(port->link);

  // What was said before the hang-up (the farewell) still reaches the
  // caller, as it would through a modem's buffer.
  DrainFor(*port, SteadyClock::now() + timeouts_.drain);

  LowerDtr(port->link);
  if (port->link.kind != LinkKind::Device) LoseCarrier(*port);
}

void LinuxSerial::FlowControl(Registers& regs) {
  Port* port = PortOf(regs);
  if (!port) return;
  port->hardwareFlow = (regs.al() & 0x02) != 0;
  if (port->open) SetHardwareFlow(port->link, port->hardwareFlow);
}

// Room in the buffer, or false once the line has taken nothing for the
// stall time. A lost carrier ends the wait too: the byte has nowhere to go.
bool LinuxSerial::WaitForRoom(Port& port) {
  Drain(port);
  NoteRoom(port);
  auto stallEnd = port.lastRoom + timeouts_.stall;
  while (port.carrier && !Room(port)) {
    if (HangupSignalled()) {
      LoseCarrier(port);
      break;
    }
    if (SteadyClock::now() >= stallEnd) return false;
    WaitFor(port.link.out, POLLOUT, MillisecondsUntil(stallEnd, kWaitSlice));
    if (Drain(port)) stallEnd = port.lastRoom + timeouts_.stall;
  }
  return true;
}

void LinuxSerial::WaitForInput(Port& port) {
  // The caller answers what it has been sent: send it first.
  Drain(port);
  PollLine(port, true);

  auto end = SteadyClock::now() + timeouts_.stall;
  while (port.carrier && !Pending(port) && SteadyClock::now() < end) {
    WaitFor(port.link.in, POLLIN, MillisecondsUntil(end, kWaitSlice));
    PollLine(port, true);
    // Negotiation replies go out as they arise, or a client that waits
    // for them would wait for ever.
    Drain(port);
  }
}

const LinuxSerial::Function LinuxSerial::kFunctions[] = {
    {0x01, &LinuxSerial::Transmit},    {0x02, &LinuxSerial::Receive},    {0x03, &LinuxSerial::Status},
    {0x04, &LinuxSerial::Initialise},  {0x05, &LinuxSerial::Deinitialise}, {0x06, &LinuxSerial::SetDtr},
    {0x0F, &LinuxSerial::FlowControl}, {0x19, &LinuxSerial::WriteBlock},  {0x1C, &LinuxSerial::Initialise},
    {0x1D, &LinuxSerial::Deinitialise},
};

void LinuxSerial::Call(Registers& regs) {
  for (const Function& f : kFunctions) {
    if (f.ah == regs.ah()) return (this->*f.answer)(regs);
  }
}

}  // namespace platform::serial
