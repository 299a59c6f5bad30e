// The configuration file, 20 lines read in a fixed order:
//   1 sysop  2 BBS name  3 reserved number  4 drop-file directory
//   5 ANSI message file  6 plain message file  7 AVATAR message file
//   8 node character  9 footer  10 inactivity minutes  11 most message lines
//   12-20 colours: text, name, key, title fg/bg, frame fg/bg, prompt, footer
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/io/text.h"

namespace app {

struct DoorConfig {
  kit::Text<255> ConfigSysopName;
  kit::Text<255> ConfigBbsName;
  kit::Text<255> DropFilePath;
  kit::Text<255> AnsiMessageFile;
  kit::Text<255> PlainMessageFile;
  kit::Text<255> AvatarMessageFile;
  char NodeChar = 0;
  kit::Text<255> FooterText;
  std::int16_t MaxLines = 0;
  std::uint8_t TextColor = 0;
  std::uint8_t NameColor = 0;
  std::uint8_t KeyColor = 0;
  std::uint8_t TitleForeground = 0;
  std::uint8_t TitleBackground = 0;
  std::uint8_t FrameForeground = 0;
  std::uint8_t FrameBackground = 0;
  std::uint8_t PromptColor = 0;
  std::uint8_t FooterColor = 0;
};

extern DoorConfig Config;

void ReadConfig(std::string_view fileName);

}  // namespace app
