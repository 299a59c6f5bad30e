// The door linked with the platform's interfaces alone, no Linux services:
// built with the tests so that a reach from the kit or the app past the seam
// fails the build. It is never run.
#include "app/door_main.h"
#include "platform/runtime.h"
#include "platform/services.h"

int main(int argc, char** argv) { return platform::RunProgram(argc, argv, app::DoorMain, platform::Services{}); }
