// The sysop's commands: `vexo --toss`, `vexo --history` to see the last
// messages, and `vexo --remove` to take the current one down.
#pragma once

#include <cstdint>

#include "platform/exit_codes.h"

namespace app {

// Their exit codes, read by a sysop's script, not by a BBS: they share
// numbers with the door's own codes but not their meaning, except the usage.
inline constexpr std::uint16_t kCommandFailed = 1;
inline constexpr std::uint16_t kNotOnNetwork = 2;
inline constexpr std::uint16_t kCommandUsage = platform::kUsageShown;

// The body of `vexo --toss|--history|--remove [<door directory>]`: the mode
// is parameter 1, the directory parameter 2. Ends through Halt with the exit
// code, 0 when all went well.
[[noreturn]] void NetCommandMain();

}  // namespace app
