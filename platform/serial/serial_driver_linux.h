// The Linux serial driver's class, shared by the driver proper
// (serial_linux.cpp: ports, the idle wait, start and end) and the FOSSIL
// calls it answers (fossil_functions_linux.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/serial/serial_linux.h"
#include "platform/serial/serial_port_linux.h"
#include "platform/wait_linux.h"

namespace platform::serial {

void Report(const std::string& where, const std::string& reason);

class LinuxSerial : public SerialDriver, public WaitSource {
 public:
  explicit LinuxSerial(const SerialTimeouts& timeouts);
  ~LinuxSerial() override;

  void Call(Registers& regs) override;
  void Flush() override;
  void AddWaits(WaitSet& set) const override;
  void Woken(std::span<const pollfd> ready) override;
  void Shutdown() override;
  void SetUtf8(std::uint16_t number) override;
  bool AskUtf8(std::uint16_t number) override;
  void UseCallerSocket(std::uint8_t port, long handle) override;
  bool CanHangUp(std::uint16_t number) override;
  std::size_t KeySequenceAhead(std::uint16_t number, SequenceKey& key) override;

 private:
  struct Function {
    std::uint8_t ah;
    void (LinuxSerial::*answer)(Registers&);
  };
  static const Function kFunctions[];

  Port* PortOf(const Registers& regs) { return regs.dx < ports_.size() ? &ports_[regs.dx] : nullptr; }

  void Transmit(Registers& regs);
  void WriteBlock(Registers& regs);
  void Receive(Registers& regs);
  void Status(Registers& regs);
  void Initialise(Registers& regs);
  void Deinitialise(Registers& regs);
  void SetDtr(Registers& regs);
  void FlowControl(Registers& regs);

  bool Open(Port& port, unsigned index, const std::string& where);
  // Room in the buffer, or false once the line has taken nothing for the
  // stall time.
  bool WaitForRoom(Port& port);
  void WaitForInput(Port& port);

  SerialTimeouts timeouts_;
  std::array<Port, 4> ports_;
};

}  // namespace platform::serial
