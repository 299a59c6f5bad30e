// The record of installed platform services: main installs the Linux ones, a
// test installs fakes. The free functions of each service forward to these.
#pragma once

#include <string_view>

#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/environment.h"
#include "platform/files/files.h"
#include "platform/keyboard/keyboard.h"
#include "platform/serial/serial.h"

namespace platform {

struct Services {
  Files* files = nullptr;
  Clock* clock = nullptr;
  Keyboard* keyboard = nullptr;
  Console* console = nullptr;
  Environment* environment = nullptr;
  SerialDriver* serial = nullptr;
  // Shows the local screen to watchers from elsewhere; none: not offered.
  void (*offerScreen)(std::string_view node) = nullptr;
};

Services& Installed();
void Install(const Services& services);

}  // namespace platform
