// Environment variables, the DOS stand-in for interrupts 21h and 2Fh, and the
// sysop's own channel, standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registers.h"

namespace platform {

struct Environment {
  virtual ~Environment() = default;
  virtual std::optional<std::string> GetEnv(std::string_view name) = 0;
  // DOS 7.10; multiplex 2Fh AX=1000h reports SHARE installed; 21h 2B01h answers
  // AL=FFh (no multitasker); 440Bh is accepted without effect.
  virtual void DosInterrupt(std::uint8_t number, Registers& regs) = 0;
  // One line for the sysop, apart from the local screen: under a BBS daemon
  // standard error is often the only place a start-up problem can be read.
  virtual void SysopNote(std::string_view line) = 0;
  // Whether the sysop's terminal takes UTF-8, as the locale says.
  virtual bool SysopTextIsUtf8() = 0;
  // Who else hears every line for the sysop, the serial driver's too; `shown`
  // is false when the line did not go to standard error, because that is the
  // caller's own terminal. One listener; a driver without one ignores it.
  using SysopLineListener = void (*)(std::string_view line, bool shown);
  virtual void ListenToSysopLines(SysopLineListener listener) { (void)listener; }
  // This process as others see it, for a flag that names its owner: its id
  // and its host's name.
  virtual std::uint32_t ProcessId() { return 0; }
  virtual std::string HostName() { return std::string(); }
  // False only when no process of that id runs on this host.
  virtual bool ProcessRuns(std::uint32_t) { return true; }
};

std::optional<std::string> GetEnv(std::string_view name);
void SysopNote(std::string_view line);
bool SysopTextIsUtf8();
void ListenToSysopLines(Environment::SysopLineListener listener);
std::uint32_t ProcessId();
std::string HostName();
bool ProcessRuns(std::uint32_t pid);
// How long a line may take nothing (no byte for the door, no room for one
// from it) before the door gives up on its caller: KQ_STALL seconds when
// that is a whole number from 1 to 30, else 30. Tests shorten it.
int StallSeconds();
// The same from KQ_STALL's value, for the serial driver, which is made before
// the services are installed.
int StallSecondsFrom(const std::optional<std::string>& text);
// Major version in the low byte, minor in the high byte, as DOS returns it.
std::uint16_t DosVersion();

}  // namespace platform
