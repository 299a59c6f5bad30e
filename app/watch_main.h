// `vexo --watch [<door directory>] [<node>]`: the sysop's watcher, a program
// of its own beside the door, with its own loop.
#pragma once

#include "platform/watch/watch_client.h"

namespace app {

// `argv` holds the arguments after --watch. Returns the exit code.
int WatchMain(int argc, char** argv, platform::WatchClient& client);

}  // namespace app
