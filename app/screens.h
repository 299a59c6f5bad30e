// The title screen and the command menu.
#pragma once

namespace app {

void ShowTitle();
void ShowMenu();

}  // namespace app
