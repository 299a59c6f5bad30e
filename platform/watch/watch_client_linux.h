// The watcher's client on Linux (watch_client_linux.cpp).
#pragma once

#include "platform/watch/watch_client.h"

namespace platform {

// The Linux client, made once for the process.
WatchClient& LinuxWatchClient();

}  // namespace platform
