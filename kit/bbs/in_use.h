// The in-use marker shared by every node that runs the door in one directory.
#pragma once

#include "kit/io/text.h"

namespace kit {

bool CheckDoorInUse();
// What the check found worth a line in the activity log (a dead run's marker
// taken over, a marker name that holds something else), or empty.
Str InUseNote();
void ReleaseDoorInUse();

}  // namespace kit
