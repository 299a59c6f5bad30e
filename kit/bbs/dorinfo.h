// Finding and reading the drop file. Without a name from the command line
// the BBS's file is looked for in the drop directory, in this order:
// DORINFO1.DEF, DORINFO<node>.DEF, DOOR32.SYS, DOOR.SYS.
#pragma once

#include <string_view>

#include "kit/io/text.h"

namespace kit {

Str ProvenPath(std::string_view dir);
// node: the configuration's node, for the drop file that names none.
void GetDorinfo(std::string_view node, std::string_view dropPath);
// The drop file the command line names; its kind is known by its name.
void GetDropFile(std::string_view node, std::string_view fileName);

}  // namespace kit
