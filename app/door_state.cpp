// The door's run state, one record for the whole process.
#include "app/door_state.h"

namespace app {

DoorState Door;

}  // namespace app
