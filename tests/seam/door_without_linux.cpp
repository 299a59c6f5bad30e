// The door and the watcher linked with the platform's interfaces alone, no
// Linux services: built with the tests so that a reach from the kit or the
// app past the seam fails the build. It is never run.
#include <string_view>

#include "app/door_main.h"
#include "app/watch_main.h"

int main(int argc, char** argv) {
  // The watcher's system comes only through the client it is given; one
  // the optimiser cannot see to be null keeps the watcher in the link.
  platform::WatchClient* volatile client = nullptr;
  if (client && argc >= 2 && std::string_view(argv[1]) == "--watch")
    return app::WatchMain(argc - 2, argv + 2, *client);
  // The run itself (RunProgram) is the Linux run time's, so the door's body
  // is linked alone.
  app::DoorMain();
  return 0;
}
