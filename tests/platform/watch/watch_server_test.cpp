// The door's side of watching, driven by hand: the fake console's cells are
// the screen, and the test is the idle wait that polls and serves.
#include "platform/watch/watch_server_linux.h"
#include "platform/watch/watch.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/keyboard/keyboard_linux.h"
#include "platform/watch/watch.h"
#include "platform/watch/watch_protocol.h"
#include "tests/fakes/fakes.h"

namespace {

using platform::kVideoBytes;
using platform::kWatchScreenBytes;

// One pass of the idle wait, with no wait.
void Serve() {
  std::vector<pollfd> polls;
  platform::AddWatchPolls(polls);
  if (poll(polls.data(), polls.size(), 0) > 0) platform::ServeWatchers(polls.data(), polls.size());
}

int Connect(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Everything the door sends until it has nothing left to send.
std::string ReadAll(int fd) {
  std::string in;
  char buffer[65536];
  for (int quiet = 0; quiet < 20;) {
    Serve();
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      in.append(buffer, static_cast<std::size_t>(n));
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return in;
}

// The screen's number, as the test writes it into the first cells.
unsigned Number(const char* cells) {
  unsigned n = 0;
  for (int i = 0; i < 6; ++i) n = n * 10 + static_cast<unsigned>(cells[i * 2] - '0');
  return n;
}

struct WatchServer : ::testing::Test {
  fakes::FakePlatform fake;
  void TearDown() override { platform::EndOffer(); }
};

TEST_F(WatchServer, AWatcherThatFallsBehindGetsWholeScreensInTurnAndTheNewestLast) {
  platform::OfferLinuxScreen("7");
  struct stat socketFile;
  ASSERT_EQ(lstat("VEXO_7.SPY", &socketFile), 0);
  EXPECT_TRUE(S_ISSOCK(socketFile.st_mode));
  EXPECT_EQ(socketFile.st_mode & 0777, 0600u);
  int watcher = Connect("VEXO_7.SPY");
  ASSERT_GE(watcher, 0);
  Serve();

  // Far more screens than the socket holds, none of them read meanwhile.
  constexpr unsigned kScreens = 400;
  for (unsigned n = 1; n <= kScreens; ++n) {
    std::string digits = std::to_string(1000000 + n).substr(1);
    for (int i = 0; i < 6; ++i) fake.console.Cells()[i * 2] = static_cast<std::uint8_t>(digits[i]);
    fake.console.Cells()[kVideoBytes - 2] = static_cast<std::uint8_t>(n);  // the last cell changes too
    fake.console.GotoXY(static_cast<std::uint8_t>(n % 80 + 1), 1);
    platform::ShowWatchers(true);
  }
  std::string in = ReadAll(watcher);

  ASSERT_FALSE(in.empty());
  ASSERT_EQ(in.size() % kWatchScreenBytes, 0u) << "a screen cut short";
  std::size_t screens = in.size() / kWatchScreenBytes;
  EXPECT_LT(screens, kScreens) << "nothing was skipped, so the door kept every screen";
  unsigned previous = 0;
  for (std::size_t i = 0; i < screens; ++i) {
    const char* message = in.data() + i * kWatchScreenBytes;
    ASSERT_EQ(message[0], platform::kWatchScreen) << i;
    if (i == 0) continue;  // the screen as it was when the watcher came
    unsigned n = Number(message + 3);
    EXPECT_GT(n, previous) << "screen " << i;
    EXPECT_EQ(static_cast<std::uint8_t>(message[3 + kVideoBytes - 2]), static_cast<std::uint8_t>(n)) << "torn";
    previous = n;
  }
  const char* last = in.data() + in.size() - kWatchScreenBytes;
  EXPECT_EQ(Number(last + 3), kScreens);
  EXPECT_EQ(std::memcmp(last + 3, fake.console.Cells(), kVideoBytes), 0);
  EXPECT_EQ(last[1], static_cast<char>(kScreens % 80));  // the cursor's column, 0-based

  platform::EndOffer();
  char byte;
  EXPECT_EQ(read(watcher, &byte, 1), 0);
  EXPECT_NE(access("VEXO_7.SPY", F_OK), 0);
  close(watcher);
}

TEST_F(WatchServer, OnlyTheSysopsKeysReachTheKeyboard) {
  // The keys enter through the installed keyboard, as a local key does.
  auto keyboard = platform::MakeLinuxKeyboard(true);
  platform::Installed().keyboard = keyboard.get();
  platform::OfferLinuxScreen("7");
  int watcher = Connect("VEXO_7.SPY");
  ASSERT_GE(watcher, 0);
  Serve();
  // F2, Alt-A, a plain x, F10 cut between its two bytes, Alt-D.
  const std::string sent("\0\x3c\0\x1ex\0", 6);
  ASSERT_EQ(write(watcher, sent.data(), sent.size()), 6);
  for (int i = 0; i < 5; ++i) Serve();
  ASSERT_EQ(write(watcher, "\x44\0\x20", 3), 3);
  for (int i = 0; i < 5; ++i) Serve();

  std::string keys;
  while (keyboard->KeyPressed()) keys += static_cast<char>(keyboard->ReadKey());
  EXPECT_EQ(keys, std::string("\0\x3c\0\x44\0\x20", 6));
  close(watcher);
}

TEST_F(WatchServer, AFileOfTheSocketsNameIsLeftAloneAndNothingIsOffered) {
  fake.WriteFile("VEXO_7.SPY", "a sysop's notes");
  platform::OfferLinuxScreen("7");
  EXPECT_EQ(fake.ReadFile("VEXO_7.SPY"), "a sysop's notes");
  std::vector<pollfd> polls;
  platform::AddWatchPolls(polls);
  EXPECT_TRUE(polls.empty());
  platform::EndOffer();
  EXPECT_EQ(fake.ReadFile("VEXO_7.SPY"), "a sysop's notes");
}

}  // namespace
