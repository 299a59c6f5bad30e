// The door's side of watching: what the idle wait, the console and the end
// of the run call. Nothing here ever waits for a watcher.
#pragma once

#include <poll.h>

#include <cstddef>
#include <vector>

namespace platform {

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
