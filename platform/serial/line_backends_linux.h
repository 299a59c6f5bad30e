// The line behind one port of the serial driver, as FOSSIL_COM<n> chooses
// it: a serial device, an inherited descriptor (telnet or raw), standard
// input and output, or a TCP connection the door makes or accepts. This file
// opens and lets go of the line and works its modem controls; the driver
// above does the buffering.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

namespace platform {

enum class LinkKind { Device, Telnet, Raw, Stdio, Connect, Listen };

struct LinkSetting {
  LinkKind kind = LinkKind::Device;
  std::string path;     // Device
  unsigned baud = 0;    // Device; 0 keeps the device's speed
  int fd = -1;          // Telnet, Raw
  std::string host;     // Connect, Listen (empty: loopback)
  std::string service;  // Connect, Listen
};

struct Link {
  LinkKind kind = LinkKind::Device;
  std::string name;  // what the reason for a failure names
  int in = -1, out = -1;
  bool socket = false;      // send and receive without touching the flags
  bool telnet = false;
  bool modemLines = false;  // DCD and DTR are real (not a pty, not a socket)
  bool ownsDescriptor = false;
  bool restoreTerminal = false;
  struct termios savedTerminal {};
  int savedInFlags = -1, savedOutFlags = -1;
};

// A value of FOSSIL_COM<n>; false with the reason when it is none.
bool ParseLinkSetting(std::string_view text, LinkSetting& wanted, std::string& reason);
// Opens the line; `where` names the port in the one line a listener prints.
bool OpenLink(const LinkSetting& wanted, const std::string& where, Link& link, std::string& reason);
// Puts back what opening changed and closes what it opened. The line itself
// stays up: the BBS takes its caller back.
void ReleaseLink(Link& link);

// Lowering DTR hangs up: a device drops the line, a connection is shut down
// under the BBS's copy too, standard input and output are closed.
void LowerDtr(Link& link);
void RaiseDtr(Link& link);
void SetHardwareFlow(Link& link, bool on);
// DCD of a device with modem lines; true for every other line.
bool CarrierDetect(const Link& link);

}  // namespace platform
