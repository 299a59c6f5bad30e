#include <algorithm>
#include <vector>

#include "platform/console/console.h"

namespace platform {

namespace {
std::vector<ScreenListener*> listeners;
}

void AddScreenListener(ScreenListener& listener) {
  if (std::find(listeners.begin(), listeners.end(), &listener) == listeners.end()) listeners.push_back(&listener);
}

void RemoveScreenListener(ScreenListener& listener) { std::erase(listeners, &listener); }

void AnnounceScreenChanged(bool now) {
  for (ScreenListener* listener : listeners) listener->ScreenChanged(now);
}

}  // namespace platform
