// The Linux keyboard: a terminal on standard input in raw mode with its escape
// sequences decoded into PC extended keys, or bytes as keys from a pipe.
#pragma once

#include <memory>
#include <string_view>

#include "platform/keyboard/keyboard.h"

namespace platform {

// none: there is no local keyboard (serial driver on stdio); only the keys a
// watcher presses arrive.
std::unique_ptr<Keyboard> MakeLinuxKeyboard(bool none);
// The keyboard takes part in the idle wait by itself (platform/wait_linux.h).

}  // namespace platform
