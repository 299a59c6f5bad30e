// The Linux services of a real run. With the serial driver on standard input
// and output, those belong to the caller: the local screen lives in memory and
// there is no local keyboard.
#include <memory>

#include "platform/clock_linux.h"
#include "platform/console/console_linux.h"
#include "platform/environment_linux.h"
#include "platform/files/files_linux.h"
#include "platform/keyboard/keyboard_linux.h"
#include "platform/serial/serial_linux.h"
#include "platform/services_linux.h"
#include "platform/watch/watch_server_linux.h"

namespace platform {

Services LinuxServices() {
  static std::unique_ptr<Console> console;
  static std::unique_ptr<Keyboard> keyboard;
  static std::unique_ptr<SerialDriver> serial;
  if (!console) {
    bool stdio = SerialOwnsStdio();
    console = MakeLinuxConsole(stdio);
    keyboard = MakeLinuxKeyboard(stdio);
    serial = MakeLinuxSerial();
  }
  Services s;
  s.files = &LinuxFileService();
  s.clock = &LinuxClockService();
  s.keyboard = keyboard.get();
  s.console = console.get();
  s.environment = &LinuxEnvironmentService();
  s.serial = serial.get();
  s.offerScreen = OfferLinuxScreen;
  return s;
}

Services ToolServices() {
  static std::unique_ptr<Console> console = MakePlainConsole();
  static std::unique_ptr<Keyboard> keyboard = MakeLinuxKeyboard(true);
  Services s;
  s.files = &LinuxFileService();
  s.clock = &LinuxClockService();
  s.keyboard = keyboard.get();
  s.console = console.get();
  s.environment = &LinuxEnvironmentService();
  return s;
}

}  // namespace platform
