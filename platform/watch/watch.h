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
// may have no way to (the tests' fakes); see OfferLinuxScreen
// (watch_server_linux.h).
void OfferScreen(std::string_view node);

}  // namespace platform
