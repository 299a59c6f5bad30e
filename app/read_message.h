// Showing the current message in the caller's graphics mode.
#pragma once

namespace app {

void ShowCurrentMessage();

}  // namespace app
