// The in-use marker shared by every node that runs the door in one directory.
#pragma once

namespace kit {

bool CheckDoorInUse();
void ReleaseDoorInUse();

}  // namespace kit
