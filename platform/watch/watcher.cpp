// `vexo --watch`: the watcher's side. It connects to a door's socket, paints
// every screen the door sends with the presenter the door itself paints its
// terminal with, and sends the sysop's keys back; Ctrl-] leaves. A watcher
// that finds no door, a door that has ended or a door that refuses it says so
// and ends with a code that is not 0. It watches only a door of its own user
// or root: the socket's file and the process listening on it are both
// checked before anything is painted or sent, so a socket planted by another
// user in a door directory that user may write gets neither the sysop's
// keys nor the sysop's trust in what it shows. Every signal that would end it
// ends it with the terminal given back, as the door does.
#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console/ansi_driver.h"
#include "platform/console/terminal_guard.h"
#include "platform/console/terminal_size.h"
#include "platform/console/presenter.h"
#include "platform/keyboard/key_decoder.h"
#include "platform/runtime.h"
#include "platform/watch/watch.h"
#include "platform/watch/watch_protocol.h"

namespace platform {

namespace {

constexpr int kStdin = 0;
constexpr int kStdout = 1;
constexpr char kLeaveKey = 0x1D;  // Ctrl-]
constexpr int kEscapeMilliseconds = 30;

void Say(const std::string& text) { std::fprintf(stderr, "vexo: %s\n", text.c_str()); }

bool IsDirectory(const char* path) {
  struct stat s;
  return ::stat(path, &s) == 0 && S_ISDIR(s.st_mode);
}

// The connected descriptor, or -1 with errno saying why not.
int Connect(const std::string& name) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::string UserName(uid_t uid) {
  std::string name = std::to_string(uid);
  if (const passwd* user = ::getpwuid(uid)) name = std::string(user->pw_name) + " (" + name + ")";
  return name;
}

bool Trusted(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// Why the door on `fd`, reached by `name`, is not to be trusted; empty when
// it is: the process listening and the socket's file are this user's or
// root's.
std::string Distrust(int fd, const std::string& name) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
    return "cannot tell who answers on " + name + ": " + std::strerror(errno);
  if (!Trusted(peer.uid))
    return name + " is answered by a process of user " + UserName(peer.uid) + ", not by you or root";
  struct stat file;
  if (::lstat(name.c_str(), &file) != 0) return "cannot look at " + name + ": " + std::strerror(errno);
  if (!S_ISSOCK(file.st_mode)) return name + " is no socket";
  if (!Trusted(file.st_uid)) return name + " belongs to user " + UserName(file.st_uid) + ", not to you or root";
  return {};
}

// The node of a socket's name, or empty for a name that is no door's.
std::string NodeOf(const std::string& name) {
  const std::string head = "VEXO_", tail = ".SPY";
  if (name.size() <= head.size() + tail.size()) return {};
  auto same = [](const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::toupper(x) == std::toupper(y); });
  };
  if (!same(name.substr(0, head.size()), head) || !same(name.substr(name.size() - tail.size()), tail))
    return {};
  return name.substr(head.size(), name.size() - head.size() - tail.size());
}

struct Nodes {
  std::vector<std::string> running;  // a door answers
  std::vector<std::string> denied;   // this user may not connect
};

// The nodes whose door answers in the current directory.
Nodes RunningNodes() {
  Nodes nodes;
  DIR* dir = ::opendir(".");
  if (!dir) return nodes;
  while (dirent* entry = ::readdir(dir)) {
    std::string node = NodeOf(entry->d_name);
    if (node.empty()) continue;
    int fd = Connect(entry->d_name);
    if (fd < 0) {
      if (errno == EACCES || errno == EPERM) nodes.denied.push_back(node);
      continue;
    }
    ::close(fd);
    nodes.running.push_back(node);
  }
  ::closedir(dir);
  std::sort(nodes.running.begin(), nodes.running.end());
  std::sort(nodes.denied.begin(), nodes.denied.end());
  return nodes;
}

// Every signal but a fault's is held but in the waits, as the door holds
// them, so that one caught just before a wait does not sleep through it.
struct HeldSignals {
  sigset_t open;
  HeldSignals() {
    sigset_t held;
    sigfillset(&held);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&held, fault);
    sigprocmask(SIG_BLOCK, &held, &open);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &open, nullptr); }

  // poll, with the signals let in; a signal ends it with 0 ready.
  int Poll(pollfd* polls, nfds_t count, int milliseconds) const {
    timespec bound{milliseconds / 1000, milliseconds % 1000 * 1000000L};
    int ready = ::ppoll(polls, count, milliseconds >= 0 ? &bound : nullptr, &open);
    if (ready < 0) {
      for (nfds_t i = 0; i < count; ++i) polls[i].revents = 0;
      return -1;
    }
    return ready;
  }
};

// Reads from the door; false at its end.
bool Receive(int fd, std::string& in) {
  char bytes[16384];
  ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  in.append(bytes, static_cast<std::size_t>(n));
  return true;
}

struct Screen {
  TextScreen cells;
  bool any = false;
};

// Takes the whole screens in `in`, the newest into `screen`; false when the
// door sent something that is no screen.
bool TakeScreens(std::string& in, Screen& screen) {
  std::size_t at = 0;
  while (in.size() - at >= kWatchScreenBytes && in[at] == kWatchScreen) {
    const char* message = in.data() + at;
    screen.cells.column = std::min<int>(static_cast<std::uint8_t>(message[1]), kScreenColumns - 1);
    screen.cells.row = std::min<int>(static_cast<std::uint8_t>(message[2]), kScreenRows - 1);
    std::memcpy(screen.cells.Cells().data(), message + 3, kVideoBytes);
    screen.any = true;
    at += kWatchScreenBytes;
  }
  in.erase(0, at);
  return in.empty() || in[0] == kWatchScreen;
}

// Extended keys go to the door, which takes the sysop's among them; the
// other keys are the caller's to type, not the watcher's.
void SendKeys(int fd, const std::string& keys) {
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    if (keys[i] != 0) continue;
    const char key[2] = {0, keys[i + 1]};
    // A door that takes no keys for so long that they fill its socket
    // loses the newest rather than stopping the watcher.
    (void)::send(fd, key, 2, MSG_NOSIGNAL | MSG_DONTWAIT);
    ++i;
  }
}

struct RawInput {
  bool terminal = false;
  termios mode0{};
  RawInput() {
    terminal = isatty(kStdin) && tcgetattr(kStdin, &mode0) == 0;
    if (!terminal) return;
    GuardTerminalMode(kStdin);
    Raw();
  }
  // Again after a stop, which gave the shell its mode back.
  void Raw() const {
    if (!terminal) return;
    termios raw = mode0;
    cfmakeraw(&raw);
    raw.c_oflag = mode0.c_oflag;
    tcsetattr(kStdin, TCSANOW, &raw);
  }
  ~RawInput() {
    if (terminal) tcsetattr(kStdin, TCSANOW, &mode0);
  }
};

enum class Ending { Left, DoorEnded, Garbled };

void Paint(Presenter& presenter, const Screen& screen) {
  if (!screen.any) return;
  presenter.Paint(screen.cells);
  GuardAlternateScreen(presenter.entered && !presenter.left);
}

Ending Watch(int fd, std::string& in, Screen& screen, const HeldSignals& signals) {
  // Standard output is most often the same terminal as standard input: its
  // mode is kept before the keyboard makes that raw, or a stop or a crash
  // would give the raw one back.
  if (isatty(kStdout)) GuardTerminalMode(kStdout);
  RawInput input;
  WatchTerminalSize();
  Presenter presenter(kStdout);
  KeyDecoder decoder;
  bool keyboardOpen = true;
  Ending ending = Ending::Left;

  for (;;) {
    if (TakeResumed()) {
      // Stopped, the terminal was the shell's: raw again, and every cell.
      input.Raw();
      presenter.entered = false;
      presenter.known = false;
      presenter.measured = false;
    }
    if (TerminalResized()) presenter.Measure();
    if (!TakeScreens(in, screen)) {
      ending = Ending::Garbled;
      break;
    }
    Paint(presenter, screen);
    if (HangupSignalled()) break;

    pollfd polls[2] = {{fd, POLLIN, 0}, {keyboardOpen ? kStdin : -1, POLLIN, 0}};
    int timeout = KeyWaiting(decoder) ? kEscapeMilliseconds : -1;
    int ready = signals.Poll(polls, 2, timeout);
    if (ready < 0) continue;  // a signal: looked at above
    std::string keys;
    bool leave = false;
    if (ready == 0) KeyTimeout(decoder, keys);
    if (polls[1].revents) {
      char bytes[256];
      ssize_t n = ::read(kStdin, bytes, sizeof bytes);
      if (n <= 0 && !(n < 0 && errno == EINTR)) keyboardOpen = false;
      for (ssize_t i = 0; i < n && !leave; ++i) {
        leave = bytes[i] == kLeaveKey;
        if (!leave) KeyFeed(decoder, static_cast<std::uint8_t>(bytes[i]), keys);
      }
    }
    SendKeys(fd, keys);
    if (leave) break;
    if (polls[0].revents && !Receive(fd, in)) {
      TakeScreens(in, screen);
      Paint(presenter, screen);
      ending = Ending::DoorEnded;
      break;
    }
  }
  presenter.Leave();
  GuardAlternateScreen(false);
  return ending;
}

}  // namespace

int WatchMain(int argc, char** argv) {
  if (argc > 2) {
    Say("usage: vexo --watch [<door directory>] [<node>]");
    return 2;
  }
  std::string directory = ".", node;
  if (argc == 2) {
    directory = argv[0];
    node = argv[1];
  } else if (argc == 1 && IsDirectory(argv[0])) {
    directory = argv[0];
  } else if (argc == 1) {
    node = argv[0];
  }
  // The socket is reached by its name alone, which a long directory path
  // would not leave room for.
  if (::chdir(directory.c_str()) != 0) {
    Say("cannot enter " + directory + ": " + std::strerror(errno));
    return 1;
  }

  auto denied = [&](const std::string& n) {
    Say("may not connect to the door on node " + n + " in " + directory + ": " + WatchSocketName(n) +
        ": " + std::strerror(EACCES));
  };
  if (node.empty()) {
    Nodes nodes = RunningNodes();
    if (nodes.running.empty() && !nodes.denied.empty()) {
      denied(nodes.denied.front());
      return 1;
    }
    if (nodes.running.empty()) {
      Say("no door is running in " + directory);
      return 1;
    }
    if (nodes.running.size() > 1) {
      std::string list;
      for (const std::string& n : nodes.running) list += " " + n;
      Say("doors are running in " + directory + " on nodes" + list + "; name one: vexo --watch " +
          directory + " <node>");
      return 1;
    }
    node = nodes.running.front();
  }

  InstallSignals();
  HeldSignals signals;
  std::string name = WatchSocketName(node);
  int fd = Connect(name);
  if (fd < 0 && (errno == EACCES || errno == EPERM)) {
    denied(node);
    return 1;
  }
  if (fd < 0) {
    Say("no door is running on node " + node + " in " + directory);
    return 1;
  }
  if (std::string why = Distrust(fd, name); !why.empty()) {
    Say("refused to watch node " + node + " in " + directory + ": " + why);
    ::close(fd);
    return 1;
  }

  // The first answer says whether the door lets us watch at all. A door
  // busy with a long file answers only at its next wait, however long.
  std::string in;
  while (in.empty() && !HangupSignalled()) {
    pollfd first{fd, POLLIN, 0};
    if (signals.Poll(&first, 1, 250) > 0 && !Receive(fd, in)) break;
  }
  if (in.empty()) {
    if (!HangupSignalled()) Say("the door on node " + node + " has ended");
    ::close(fd);
    return 1;
  }
  if (in[0] == kWatchRefused || in[0] == kWatchFull) {
    Say("the door on node " + node + " refused: " +
        (in[0] == kWatchRefused ? std::string("only its own user or root may watch it")
                                : "it has " + std::to_string(kMostWatchers) + " watchers already"));
    ::close(fd);
    return 1;
  }

  Screen screen;
  Ending ending = Watch(fd, in, screen, signals);
  ::close(fd);
  switch (ending) {
    case Ending::DoorEnded:
      Say("the door on node " + node + " has ended");
      return 0;
    case Ending::Garbled:
      Say("the door on node " + node + " sent something that is no screen");
      return 1;
    case Ending::Left:
      break;
  }
  return 0;
}

}  // namespace platform
