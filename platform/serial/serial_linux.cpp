// The serial driver stand-in for Linux: four ports, each a line FOSSIL_COM<n>
// names (line_backends_linux.h) with its buffers (serial_port_linux.h),
// taking part in the idle wait; the FOSSIL calls themselves are in
// fossil_functions_linux.cpp.
#include "platform/serial/serial_linux.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/environment.h"
#include "platform/environment_linux.h"
#include "platform/serial/line_choice.h"
#include "platform/serial/serial_driver_linux.h"
#include "platform/serial/utf8_probe_linux.h"
#include "platform/sysop_line_linux.h"

namespace platform {

namespace serial {

void Report(const std::string& where, const std::string& reason) {
  WriteSysopLine(where + ": " + reason);
}

LinuxSerial::LinuxSerial(const SerialTimeouts& timeouts) : timeouts_(timeouts) { AddWaitSource(*this); }

LinuxSerial::~LinuxSerial() {
  RemoveWaitSource(*this);
  Shutdown();
}

void LinuxSerial::Flush() {
  for (Port& port : ports_) {
    if (port.open) Drain(port);
  }
}

// Data or a hang-up wakes the wait while the line is read; room on the
// line while something waits to go out. What the door has not been told
// yet (bytes read ahead, a carrier lost since it last asked) ends the wait
// at once.
void LinuxSerial::AddWaits(WaitSet& set) const {
  for (const Port& port : ports_) {
    if (!port.open) continue;
    if (Pending(port) || !port.carrier) set.LookWithin(0);
    if (Held(port) > 0) set.LookWithin(MillisecondsUntil(port.lastArrival + kSequenceWait, kSequenceWait) + 1);
    if (!port.carrier || port.link.in < 0) continue;
    short in = ReadAllowance(port) > 0 ? POLLIN : 0;
    short out = port.transmit.empty() ? 0 : POLLOUT;
    if (port.link.in == port.link.out) {
      set.Watch(port.link.in, static_cast<short>(in | out));
    } else {
      set.Watch(port.link.in, in);
      if (out) set.Watch(port.link.out, out);
    }
    if (port.link.modemLines || !Room(port)) set.LookWithin(static_cast<int>(kCarrierInterval.count()));
  }
}

// What woke the wait is read by the next status call. Kept to once a
// millisecond, a key that came just after the last look would wait out the
// rest of that millisecond, with the door spinning through its idle loop.
void LinuxSerial::Woken(std::span<const pollfd> ready) {
  if (std::none_of(ready.begin(), ready.end(), [](const pollfd& p) { return p.revents != 0; })) return;
  for (Port& port : ports_) port.lastPoll = {};
}

void LinuxSerial::Shutdown() {
  auto end = SteadyClock::now() + timeouts_.drain;
  for (Port& port : ports_) {
    if (port.open) DrainFor(port, end);
  }
  for (Port& port : ports_) {
    if (port.open) Release(port);
  }
}

void LinuxSerial::SetUtf8(std::uint16_t number) {
  Port* port = number < ports_.size() ? &ports_[number] : nullptr;
  if (!port || !port->open || port->utf8) return;

  port->utf8.emplace();

  // What the caller typed before this is read again, as UTF-8.
  std::string typed = port->receive.substr(port->receivePos);
  port->receive.erase(port->receivePos);
  Utf8Receive(*port->utf8, typed, port->receive);
}

bool LinuxSerial::AskUtf8(std::uint16_t number) {
  Port* port = number < ports_.size() ? &ports_[number] : nullptr;
  if (!port || !port->open || !port->carrier) return false;
  if (port->utf8) return true;

  bool utf8 = ProbeUtf8(*port);
  if (utf8) SetUtf8(number);
  return utf8;
}

void LinuxSerial::UseCallerSocket(std::uint8_t port, long handle) {
  if (port < ports_.size()) ports_[port].handedOver = handle;
}

bool LinuxSerial::CanHangUp(std::uint16_t number) {
  return !(number < ports_.size() && ports_[number].open && ports_[number].link.kind == LinkKind::Stdio);
}

std::size_t LinuxSerial::KeySequenceAhead(std::uint16_t number, SequenceKey& key) {
  key = SequenceKey::None;
  Port* port = number < ports_.size() ? &ports_[number] : nullptr;
  if (!port || !port->open || !Pending(*port)) return 0;
  return SequenceAhead(std::string_view(port->receive).substr(port->receivePos), key);
}

bool LinuxSerial::Open(Port& port, unsigned index, const std::string& where) {
  LineChoice line = ChooseLine(index, GetEnv("FOSSIL_COM" + std::to_string(index + 1)), port.handedOver);
  if (!line.note.empty()) SysopNote(line.note);

  LinkSetting wanted;
  std::string reason = line.reason;
  if (line.setting.empty() || !ParseLinkSetting(line.setting, wanted, reason) || !OpenLink(wanted, where, port.link, reason)) {
    Report(where, reason);
    return false;
  }

  port.open = true;
  port.carrier = CarrierDetect(port.link);
  port.lastPoll = {};
  port.lastCarrierLook = SteadyClock::now();
  if (port.link.telnet) port.telnet = std::make_unique<TelnetLink>();
  if (wanted.kind == LinkKind::Listen) TelnetAnnounce(*port.telnet, port.transmit);
  if (port.hardwareFlow) SetHardwareFlow(port.link, true);

  Drain(port);
  return true;
}

}  // namespace serial

std::unique_ptr<SerialDriver> MakeLinuxSerial() {
  SerialTimeouts timeouts;
  timeouts.stall = std::chrono::seconds(StallSecondsFrom(LinuxEnvironmentService().GetEnv("KQ_STALL")));
  return MakeLinuxSerial(timeouts);
}

std::unique_ptr<SerialDriver> MakeLinuxSerial(const SerialTimeouts& timeouts) {
  return std::make_unique<serial::LinuxSerial>(timeouts);
}

bool SerialOwnsStdio() {
  for (int n = 1; n <= 4; ++n) {
    const char* value = std::getenv(("FOSSIL_COM" + std::to_string(n)).c_str());
    if (value && std::string_view(value) == "stdio") return true;
  }
  return false;
}

}  // namespace platform
