// The watcher's end of a door's socket, with the test as the door: what it
// reaches, what the one wait brings it, and the door's end.
#include "platform/watch/watch_client_linux.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

using platform::DoorConnection;
using platform::Reach;

// A directory of its own, the current one for the test's life: the client
// reaches sockets by their names there.
struct DoorDirectory {
  std::string before, dir;
  DoorDirectory() {
    char cwd[4096];
    before = getcwd(cwd, sizeof cwd) ? cwd : "/";
    char name[] = "/tmp/vexo-watch-client-XXXXXX";
    dir = mkdtemp(name);
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~DoorDirectory() {
    EXPECT_EQ(chdir(before.c_str()), 0);
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
};

int Listen(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(fd, 4), 0);
  return fd;
}

TEST(WatchClient, ADoorsSocketIsReachedAndItsBytesItsKeysAndItsEndGoThroughTheWait) {
  DoorDirectory here;
  platform::WatchClient& client = platform::LinuxWatchClient();
  int listening = Listen("VEXO_1.SPY");
  std::ofstream("VEXO_2.SPY") << "no socket";

  std::vector<std::string> names = client.NamesHere();
  EXPECT_NE(std::find(names.begin(), names.end(), "VEXO_1.SPY"), names.end());
  std::unique_ptr<DoorConnection> door;
  EXPECT_EQ(client.Connect("VEXO_2.SPY", door), Reach::NoDoor);
  EXPECT_EQ(client.Connect("VEXO_3.SPY", door), Reach::NoDoor);
  EXPECT_FALSE(door);
  ASSERT_EQ(client.Connect("VEXO_1.SPY", door), Reach::Connected);
  ASSERT_TRUE(door);
  EXPECT_EQ(door->Distrust(), "");
  int doorEnd = accept(listening, nullptr, nullptr);
  ASSERT_GE(doorEnd, 0);

  // Nothing came: the time runs out, and there is nothing to take.
  std::string in;
  EXPECT_TRUE(client.Wait(20));
  EXPECT_TRUE(door->Receive(in));
  EXPECT_EQ(in, "");

  ASSERT_EQ(write(doorEnd, "S12", 3), 3);
  EXPECT_FALSE(client.Wait(5000));
  EXPECT_TRUE(door->Receive(in));
  EXPECT_EQ(in, "S12");

  door->Send(std::string_view("\0;", 2));
  char keys[2] = {1, 1};
  ASSERT_EQ(read(doorEnd, keys, 2), 2);
  EXPECT_EQ(std::string(keys, 2), std::string("\0;", 2));

  close(doorEnd);
  EXPECT_FALSE(client.Wait(5000));
  EXPECT_FALSE(door->Receive(in));
  EXPECT_EQ(in, "S12");
  door.reset();
  close(listening);
}

}  // namespace
