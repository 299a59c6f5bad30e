// VEXONET.CFG, the door's place in an FTN message network: one "Key value" a
// line, keys in any case, ";" at the start of a line or after a blank starts a
// comment. Without the file the door is on no network and does what it always
// did.
#pragma once

#include <string>
#include <string_view>

#include "kit/ftn/packet.h"

namespace app {

inline constexpr const char* kNetConfigName = "VEXONET.CFG";

struct NetConfig {
  bool On = false;
  kit::ftn::Address Address;
  kit::ftn::Address Uplink;
  std::string Area = "VEXO";
  std::string Outbound;
  std::string Inbound;
  // A secret: written into packets and compared, never shown or logged.
  std::string Password;
  std::string Origin;
};

extern NetConfig Net;

// Reads the file in the current directory. A line that is not understood (an
// unknown key, a value with a control byte, one too long, a key given twice),
// or a file without Address, Uplink, Outbound or Inbound, stops the door with
// a run-time fault (201) whose report names the file, the line and the key.
void ReadNetConfig(std::string_view fileName = kNetConfigName);

}  // namespace app
