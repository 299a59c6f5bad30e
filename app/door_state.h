// The door application's own run state and constants.
#pragma once

#include <cstdint>

#include "kit/io/text.h"
#include "platform/files/text_file.h"

namespace app {

inline constexpr const char* kVersionText = "v2.15";
inline constexpr const char* kDoorName = "V.E.X.O. v2.15";
inline constexpr const char* kTitleLine = "Ombrel Door (V.E.X.O.) v2.15";
inline constexpr const char* kInUseFileName = "VEXO.ON";
// Our copyright line, used everywhere the door shows one.
inline constexpr const char* kCopyrightLine = "Copyright (C) 2026 The VEXO Developers";

struct DoorState {
  std::uint16_t LanguageNumber = 0;
  bool NoCtrlA = false;
  bool LogOffAllowed = false;
  char LogOffKey = 0;
  bool UseTitleFile = false;
  bool LogOpen = false;
  kit::Text<255> LogPath;
  platform::TextFile ActivityLog;
  kit::Text<4> CommandKeys;
  bool DoorDone = false;
};

extern DoorState Door;

}  // namespace app
