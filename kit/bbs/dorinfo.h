// The drop file DORINFO1.DEF, twelve lines written by the BBS:
//   1 BBS name  2-3 sysop first/last  4 port COM0..COM4  5 speed and settings
//   6 unused  7-8 caller first/last  9 location  10 graphics  11 security
//   12 minutes left
#pragma once

#include <string_view>

#include "kit/io/text.h"

namespace kit {

Str ProvenPath(std::string_view dir);
void GetDorinfo(std::string_view node, std::string_view dropPath);

}  // namespace kit
