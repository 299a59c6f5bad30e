#include "app/door_main.h"
#include "platform/runtime.h"
#include "platform/services.h"

int main(int argc, char** argv) {
  return platform::RunProgram(argc, argv, app::DoorMain, platform::LinuxServices());
}
