// Watching a node's local screen from another terminal. The door offers its
// 80 x 25 cells, status bar and all, on a Unix socket in the directory it
// runs in, VEXO_<node>.SPY; `vexo --watch` connects, paints them and sends
// back the sysop's keys (app/watch_main.h, through watch_client.h).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The socket's name for a node.
inline std::string WatchSocketName(std::string_view node) { return "VEXO_" + std::string(node) + ".SPY"; }

// Offers the local screen for `node` through the installed services, which
// may have no way to (the tests' fakes); see OfferLinuxScreen.
void OfferScreen(std::string_view node);

// Offers the local screen on VEXO_<node>.SPY in the current directory until
// the program ends. A socket left by a door that was killed is replaced; one
// a running door answers on is left alone. When the screen cannot be offered
// the door runs on without it and says why on standard error.
void OfferLinuxScreen(std::string_view node);

}  // namespace platform
