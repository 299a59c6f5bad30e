// The door's side of watching. The socket is created where the door runs,
// mode 0600, and a watcher is taken only when its peer credentials are the
// door's own user or root: nobody else may see a caller's typing. Every
// socket is non-blocking, and a watcher holds at most the rest of the screen
// it is being sent plus the newest one, so a watcher that stops reading costs
// the door one comparison of the cells per paint and never a wait.
#include "platform/watch/watch_server_linux.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/console/presenter_linux.h"
#include "platform/io_step_linux.h"
#include "platform/runtime_linux.h"
#include "platform/services.h"
#include "platform/sysop_line_linux.h"
#include "platform/wait_linux.h"
#include "platform/watch/watch.h"
#include "platform/watch/watch_protocol.h"

namespace platform {

namespace {

struct Watcher {
  int fd = -1;
  // The rest of the screen being sent, then at most one newer whole screen.
  std::string out;
  std::string last;  // the last screen queued
  bool scanNext = false;  // the byte before was the zero of an extended key
  bool gone = false;
};

struct Offer {
  int listenFd = -1;
  std::string path;  // absolute, as the door may change directory
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<Watcher> watchers;
  std::string screen;
  std::chrono::steady_clock::time_point lastShown{};
};

Offer offer;

// The socket and the watchers in the door's idle wait.
struct WatchWaits : WaitSource {
  void AddWaits(WaitSet& set) const override { AddWatchPolls(set.fds); }
  void Woken(std::span<const pollfd> ready) override { ServeWatchers(ready.data(), ready.size()); }
};

WatchWaits waits;

struct WatchedScreen : ScreenListener {
  void ScreenChanged(bool now) override { ShowWatchers(now); }
};

WatchedScreen watched;

void Say(const std::string& text) { WriteSysopLine(text); }

sockaddr_un SocketAddress(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A socket a running door answers on; one that refuses is left by a door
// that was killed.
bool Answers(const std::string& name) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address = SocketAddress(name);
  bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
                 errno == EAGAIN;
  ::close(fd);
  return answers;
}

void Send(Watcher& w) {
  while (!w.out.empty() && !w.gone) {
    ssize_t n = Retried([&] { return ::send(w.fd, w.out.data(), w.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL); });
    if (n > 0) {
      w.out.erase(0, static_cast<std::size_t>(n));
    } else if (WouldBlock(n)) {
      return;
    } else {
      w.gone = true;
    }
  }
}

// A screen that is not yet begun is replaced by the newer one, so the
// watcher's next whole screen is the screen as it is now.
void Queue(Watcher& w, const std::string& screen) {
  if (w.gone || w.last == screen) return;
  w.last = screen;
  w.out.resize(w.out.size() % kWatchScreenBytes);
  w.out += screen;
  Send(w);
}

void TakeKeys(Watcher& w) {
  char bytes[256];
  ssize_t n = Retried([&] { return ::recv(w.fd, bytes, sizeof bytes, MSG_DONTWAIT); });
  if (WouldBlock(n)) return;
  if (n <= 0) {
    w.gone = true;
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (w.scanNext) {
      w.scanNext = false;
      const char key[2] = {0, static_cast<char>(byte)};
      Keyboard* keyboard = Installed().keyboard;
      if (IsSysopScanCode(byte) && keyboard) keyboard->Press(std::string_view(key, 2));
    } else {
      w.scanNext = byte == 0;
    }
  }
}

const std::string& ScreenNow() {
  offer.screen.assign(1, kWatchScreen);
  Console* console = Installed().console;
  const std::uint8_t* cells = console ? console->VideoMemory(0xB800, 0) : nullptr;
  if (!cells) {
    offer.screen.resize(kWatchScreenBytes, '\0');
    return offer.screen;
  }
  offer.screen += static_cast<char>(console->WhereX() - 1);
  offer.screen += static_cast<char>(console->WhereY() - 1);
  offer.screen.append(reinterpret_cast<const char*>(cells), kVideoBytes);
  return offer.screen;
}

bool Permitted(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == 0 || peer.uid == ::geteuid();
}

void TakeWatchers() {
  for (;;) {
    int fd = ::accept4(offer.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // More watchers would only be a way to make the door spend its memory.
    char refusal = !Permitted(fd)                             ? kWatchRefused
                   : offer.watchers.size() >= kMostWatchers ? kWatchFull
                                                              : 0;
    if (refusal) {
      (void)::send(fd, &refusal, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      ::close(fd);
      continue;
    }
    Watcher w;
    w.fd = fd;
    Queue(w, ScreenNow());
    offer.watchers.push_back(std::move(w));
  }
}

void DropGone() {
  auto gone = std::remove_if(offer.watchers.begin(), offer.watchers.end(), [](const Watcher& w) {
    if (w.gone) ::close(w.fd);
    return w.gone;
  });
  offer.watchers.erase(gone, offer.watchers.end());
}

}  // namespace

void OfferLinuxScreen(std::string_view node) {
  if (offer.listenFd >= 0) return;
  if (node.empty() || !std::all_of(node.begin(), node.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
      })) {
    Say("the node has no name a socket can take; the local screen is not offered");
    return;
  }
  std::string name = WatchSocketName(node);
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) {
    Say(std::string("the door's directory: ") + std::strerror(errno) + "; the local screen is not offered");
    return;
  }

  struct stat there;
  if (::lstat(name.c_str(), &there) == 0) {
    if (!S_ISSOCK(there.st_mode)) {
      Say(name + " is not a socket; the local screen is not offered");
      return;
    }
    if (Answers(name)) {
      Say("another door offers " + name + "; the local screen is not offered");
      return;
    }
    ::unlink(name.c_str());
  }

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un address = SocketAddress(name);
  // The socket must never be open to others, not even for a moment.
  mode_t mask = ::umask(0177);
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  int error = errno;
  ::umask(mask);
  if (!bound || ::listen(fd, 8) != 0 || ::stat(name.c_str(), &there) != 0) {
    if (bound) ::unlink(name.c_str());
    Say(name + ": " + std::strerror(bound ? errno : error) + "; the local screen is not offered");
    ::close(fd);
    return;
  }
  offer.listenFd = fd;
  AddWaitSource(waits);
  AddScreenListener(watched);
  OnEnding(EndOffer);
  offer.path = std::string(cwd) + "/" + name;
  offer.device = there.st_dev;
  offer.inode = there.st_ino;
}

void AddWatchPolls(std::vector<pollfd>& polls) {
  if (offer.listenFd < 0) return;
  polls.push_back({offer.listenFd, POLLIN, 0});
  for (const Watcher& w : offer.watchers)
    polls.push_back({w.fd, static_cast<short>(POLLIN | (w.out.empty() ? 0 : POLLOUT)), 0});
}

void ServeWatchers(const pollfd* polls, std::size_t count) {
  if (offer.listenFd < 0) return;
  bool newWatcher = false;
  for (std::size_t i = 0; i < count; ++i) {
    const pollfd& p = polls[i];
    if (p.revents == 0) continue;
    if (p.fd == offer.listenFd) {
      newWatcher = true;
      continue;
    }
    for (Watcher& w : offer.watchers) {
      if (w.fd != p.fd) continue;
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) TakeKeys(w);
      if (p.revents & POLLOUT) Send(w);
    }
  }
  DropGone();
  if (newWatcher) TakeWatchers();
}

void ShowWatchers(bool now) {
  if (offer.watchers.empty()) return;
  auto time = std::chrono::steady_clock::now();
  if (!now && time - offer.lastShown < Presenter::kPaintInterval) return;
  offer.lastShown = time;
  const std::string& screen = ScreenNow();
  for (Watcher& w : offer.watchers) Queue(w, screen);
  DropGone();
}

void EndOffer() {
  if (offer.listenFd < 0) return;
  ShowWatchers(true);
  for (Watcher& w : offer.watchers) ::close(w.fd);
  offer.watchers.clear();
  ::close(offer.listenFd);
  offer.listenFd = -1;
  RemoveWaitSource(waits);
  RemoveScreenListener(watched);
  // Only our own socket: another door may have replaced it.
  struct stat there;
  if (::stat(offer.path.c_str(), &there) == 0 && there.st_dev == offer.device &&
      there.st_ino == offer.inode)
    ::unlink(offer.path.c_str());
}

}  // namespace platform
