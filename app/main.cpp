#include <string_view>

#include "app/door_main.h"
#include "app/relay_commands.h"
#include "app/watch_main.h"
#include "platform/runtime_linux.h"
#include "platform/services_linux.h"
#include "platform/watch/watch_client_linux.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--watch")
    return app::WatchMain(argc - 2, argv + 2, platform::LinuxWatchClient());
  if (argc >= 2) {
    std::string_view mode(argv[1]);
    if (mode == "--toss" || mode == "--history" || mode == "--remove")
      return platform::RunProgram(argc, argv, app::NetCommandMain, platform::ToolServices());
  }
  return platform::RunProgram(argc, argv, app::DoorMain, platform::LinuxServices());
}
