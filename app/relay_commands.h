// The sysop's commands: `vexo --toss`, `vexo --history` to see the last
// messages, and `vexo --remove` to take the current one down.
#pragma once

#include <cstdint>

namespace app {

// Their exit codes.
inline constexpr std::uint16_t kFailed = 1;
inline constexpr std::uint16_t kNoNetwork = 2;
inline constexpr std::uint16_t kUsage = 13;

// The body of `vexo --toss|--history|--remove [<door directory>]`: the mode
// is parameter 1, the directory parameter 2. Ends through Halt with the exit
// code, 0 when all went well.
[[noreturn]] void NetCommandMain();

}  // namespace app
