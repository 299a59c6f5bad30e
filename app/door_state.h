// The door application's own run state and constants.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/io/text.h"
#include "platform/files/text_file.h"

namespace app {

// The version, written once here; macros so that the lines below can be
// joined from it at compile time. The manual page's header and the package's
// changelog say it too, and a test holds them to this one.
#define VEXO_VERSION_NUMBER "2.15"
#define VEXO_VERSION "v" VEXO_VERSION_NUMBER
#define VEXO_TITLE "Ombrel Door (V.E.X.O.) " VEXO_VERSION
inline constexpr const char* kVersionText = VEXO_VERSION;
// What the door calls itself to other BBSes' software: the PID kludge and
// the tear line of what it exports.
inline constexpr const char* kProgramId = "VEXO " VEXO_VERSION_NUMBER;

// One of the version's two numbers, for a packet header's revision fields.
constexpr std::uint8_t VersionNumber(std::string_view text, bool minor) {
  std::size_t dot = text.find('.');
  std::string_view digits = minor ? text.substr(dot + 1) : text.substr(0, dot);
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return static_cast<std::uint8_t>(value);
}
inline constexpr std::uint8_t kVersionMajor = VersionNumber(VEXO_VERSION_NUMBER, false);
inline constexpr std::uint8_t kVersionMinor = VersionNumber(VEXO_VERSION_NUMBER, true);
inline constexpr const char* kDoorName = "V.E.X.O. " VEXO_VERSION;
inline constexpr const char* kTitleLine = VEXO_TITLE;
inline constexpr const char* kInUseFileName = "VEXO.ON";
// Our copyright line, used everywhere the door shows one. The message files'
// title line is "  Ombrel Door, " + this + three blanks inside a frame of 73
// characters, so only a line of exactly 55 fills it without a notch.
inline constexpr std::string_view kCopyrightLine = "Copyright (C) 2026 The VEXO Developers - Share & Enjoy!";
static_assert(kCopyrightLine.size() == 73 - 15 - 3);

struct DoorState {
  std::uint16_t LanguageNumber = 0;
  bool NoCtrlA = false;
  bool LogOffAllowed = false;
  char LogOffKey = 0;
  bool UseTitleFile = false;
  bool LogOpen = false;
  // Until the in-use check has told a refused caller, log lines wait here:
  // on a network filesystem an append can wait half a minute behind another
  // host's, and the caller must not wait with it.
  bool HoldLog = false;
  std::vector<std::string> HeldLog;
  // A caller is on: waits watch the call clock and carrier (not in a toss).
  bool InCall = false;
  kit::Text<255> LogPath;
  platform::TextFile ActivityLog;
  kit::Text<4> CommandKeys;
  bool DoorDone = false;
  // Who the message files name where the caller's name goes; empty for the
  // caller, set for a message from elsewhere ("Anna Lind of The Lantern Room").
  kit::Str MessageAuthor;
  // What the coming run-time fault is about, for VEXO_ERR.LOG (empty: none).
  kit::Str FaultDetail;
};

extern DoorState Door;

}  // namespace app
