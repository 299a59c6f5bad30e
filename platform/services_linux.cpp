// The Linux services of a real run. With the serial driver on standard input
// and output, those belong to the caller: the local screen lives in memory and
// there is no local keyboard.
#include <memory>

#include "platform/charset_linux.h"
#include "platform/clock_linux.h"
#include "platform/console/console_linux.h"
#include "platform/environment_linux.h"
#include "platform/files/archive_linux.h"
#include "platform/files/files_linux.h"
#include "platform/keyboard/keyboard_linux.h"
#include "platform/serial/serial_linux.h"
#include "platform/services_linux.h"
#include "platform/watch/watch_server_linux.h"

namespace platform {

namespace {

// What a door and the sysop's commands both have: the system's files, clock,
// environment, archives and character sets, with the console and keyboard
// each of them makes.
Services SystemServices(Console& console, Keyboard& keyboard) {
  Services s;
  s.files = &LinuxFileService();
  s.clock = &LinuxClockService();
  s.keyboard = &keyboard;
  s.console = &console;
  s.environment = &LinuxEnvironmentService();
  s.archives = &LinuxArchiveService();
  s.charsets = &LinuxCharsetService();
  return s;
}

}  // namespace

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
  Services s = SystemServices(*console, *keyboard);
  s.serial = serial.get();
  s.offerScreen = OfferLinuxScreen;
  return s;
}

Services ToolServices() {
  static std::unique_ptr<Console> console = MakePlainConsole();
  static std::unique_ptr<Keyboard> keyboard = MakeLinuxKeyboard(true);
  return SystemServices(*console, *keyboard);
}

}  // namespace platform
