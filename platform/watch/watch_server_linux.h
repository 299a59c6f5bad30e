// The door's side of watching: what the idle wait, the console and the end
// of the run call. Nothing here ever waits for a watcher.
#pragma once

#include <poll.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace platform {

// Offers the local screen on VEXO_<node>.SPY in the current directory until
// the program ends. A socket left by a door that was killed is replaced; one
// a running door answers on is left alone. When the screen cannot be offered
// the door runs on without it and says why on standard error.
void OfferLinuxScreen(std::string_view node);

// The descriptors the idle wait must wake for: the socket's, for a new
// watcher, and each watcher's, for its keys and, while it has a screen to
// take, for room to send it.
void AddWatchPolls(std::vector<pollfd>& polls);
// After the wait: takes new watchers, their keys, and sends what they can take.
void ServeWatchers(const pollfd* polls, std::size_t count);
// The screen may have changed: watchers get it at most every kPaintInterval,
// or at once.
void ShowWatchers(bool now);
// The door ends: watchers are sent the last screen they can take and let go,
// and the socket is removed.
void EndOffer();

}  // namespace platform
