// The kit's one record of the call: who the caller is and how they are
// connected, which kit features are on, what the status bar shows, and the
// key, hot-key and colour state that output and input share. One instance for
// the whole run; every kit part and the door read and write it directly.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "kit/io/text.h"

namespace kit {

using KeySet = std::bitset<256>;

inline KeySet MakeKeySet(std::string_view keys) {
  KeySet set;
  for (char c : keys) set.set(static_cast<std::uint8_t>(c));
  return set;
}

inline bool InSet(const KeySet& set, std::uint8_t key) { return set.test(key); }

struct DoorContext {
  // Caller and BBS data, from the drop file.
  Text<255> BbsName;
  Text<35> SysopName;
  Text<35> UserName;
  Text<35> UserFirstName;
  Text<255> Location;
  Text<35> BaudText;
  std::uint16_t SecurityLevel = 0;
  std::int16_t MinutesLeft = 0;
  std::uint8_t GraphicsMode = 0;
  std::uint8_t ComPort = 0;
  bool LocalMode = false;
  // The node of the call, as the drop file names it or else the
  // configuration does; it names the node's work file.
  Text<5> Node;

  // Kit switches.
  bool DebugLog = false;
  bool BufferedOutput = false;
  bool Snoop = false;
  bool AnyCharInput = false;

  // Sysop status bar; pages 1 to 10 (index 0 unused).
  bool StatusLineOn = false;
  std::uint8_t StatusPage = 0;
  std::array<Text<78>, 11> StatusTop{};
  std::array<Text<78>, 11> StatusBottom{};
  Text<20> DoorName;
  // The node as the status bar shows it, at least two digits.
  Text<5> LineText;
  Text<20> StartDate;
  Text<10> StartTime;
  Text<45> InUseFile;

  // Keys, hot keys, inactivity and line input.
  KeySet HotKeys;
  bool HotKeysArmed = false;
  bool HotKeyHit = false;
  std::uint8_t PendingHotKey = 0;
  bool DiscardHotKey = false;
  bool ExtendedKey = false;
  std::uint8_t InactivityLimit = 0;
  std::uint8_t InactivityLeft = 0;
  bool WaitingForKey = false;
  Text<255> WrapCarry;

  // Colour and link state.
  std::uint8_t CurrentForeground = 0;
  std::uint8_t CurrentBackground = 0;
  bool CurrentBlink = false;
  bool FossilActive = false;
  void (*ExitHook)() = nullptr;
};

extern DoorContext Kit;

// Gives every field its start-up value; KitStartup calls it, so do tests that
// want the state a door starts from.
void ApplyStartupValues(DoorContext& context);

}  // namespace kit
