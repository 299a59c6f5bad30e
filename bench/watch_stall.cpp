// What watchers cost the caller: one door shows an 8 MiB ANSI message to a
// caller on a socketpair who reads as fast as he can (long enough for the
// screen to be sent to watchers several times), in turn unwatched, with a
// watcher that never reads (its socket filled before the showing, by the
// keys typed before each showing) and watched by `vexo --watch`. The best of
// ten showings each; each watched figure is put against the unwatched one.
//
//   bench_watch_stall
//
// Prints a line per figure and appends one JSON line each to
// <build>/bench/results.jsonl.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/bench_node.h"
#include "tests/integration/door_runner.h"

namespace {

using integration::CallerLine;
using integration::DoorOptions;
using integration::DoorProcess;
using integration::Node;
using SteadyClock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

const std::string kFileEnd = "-- end of the bench message --\r\n";
constexpr int kShowings = 10;
constexpr std::size_t kMessageBytes = 8 * 1024 * 1024;
constexpr int kWaitSeconds = 60;

std::string Message() {
  std::string file = "\x1b[2J";
  for (unsigned row = 0; file.size() < kMessageBytes; ++row) {
    for (unsigned cell = 0; cell < 79; cell += 8)
      file += "\x1b[1;3" + std::to_string((row + cell) % 8) + ";4" + std::to_string(row % 8) + "m\xB0\xB1\xB2\xDB\xDC\xDF  ";
    file += "\r\n";
  }
  return file + "\x1b[0m" + kFileEnd;
}

void Expect(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "watch bench: %s\n", what), std::exit(1);
}

int Connect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::perror(path.c_str()), std::exit(1);
  return fd;
}

// `vexo --watch` on the node, its paint read and let go on a thread of its
// own, so that it is never the slow one; stopped with the object. Started
// once it has painted: it is watching before the showing begins.
struct Watcher {
  int pid = -1;
  std::thread drain;

  explicit Watcher(const Node& node) {
    DoorOptions o;
    o.directory = node.dir;
    o.args = {"--watch", ".", "1"};
    o.errorFile = "/dev/null";
    DoorProcess watcher = integration::StartDoor(o);
    Expect(watcher.pid > 0, "the watcher did not start");
    pollfd p{watcher.outFd, POLLIN, 0};
    if (poll(&p, 1, kWaitSeconds * 1000) <= 0 || !integration::ReadAvailable(watcher) || watcher.output.empty())
      std::fprintf(stderr, "watch bench: --watch wrote nothing\n");
    pid = watcher.pid;
    drain = std::thread(
        [watcher = std::move(watcher)]() mutable { integration::FinishDoor(watcher, 10 * kWaitSeconds); });
  }

  ~Watcher() {
    kill(pid, SIGTERM);
    drain.join();
  }
};

struct Call {
  Node node;
  CallerLine caller;
  DoorProcess door;

  Call() {
    bench::WriteNode(node, bench::Port::kRemote, 5, 999, Message());
    integration::DoorOptions o = integration::RemoteCall(node, caller);
    o.errorFile = "/dev/null";
    door = integration::StartDoor(o);
    Expect(door.pid > 0, "the door did not start");
    // The door's line is the door's alone: its end comes when the door ends.
    close(caller.doorEnd);
    caller.doorEnd = -1;
    // The local copy goes to us on the caller's thread; room for much of a
    // showing keeps the door from waiting on it.
    fcntl(door.outFd, F_SETPIPE_SZ, 1 << 20);
    Expect(Await("Press any key to Continue"), "no title screen");
    caller.Type("\r");
    Expect(Await("Select a Command: "), "no menu");
  }

  ~Call() {
    caller.Type("Q");
    integration::FinishDoor(door, kWaitSeconds);
  }

  // Lets go of what the caller was sent up to `text`, which has come, so
  // that the next wait looks only at what comes after; and of the local copy.
  void Take(const std::string& text) {
    caller.seen.erase(0, caller.seen.find(text) + text.size());
    door.output.clear();
  }

  bool Await(const std::string& text) {
    bool seen = integration::AwaitCaller(door, caller, text, kWaitSeconds);
    if (seen) Take(text);
    return seen;
  }

  // A message begun and dropped: every key typed and echoed is a screen of
  // its own, and eighty of them are more than the socket of a watcher that
  // never reads holds.
  void TypeScreens() {
    caller.Type("E");
    Expect(Await("1) "), "no message entry");
    for (int i = 0; i < 80; ++i) {
      std::string key(1, static_cast<char>(i % 6 == 5 ? ' ' : 'a' + i % 26));
      caller.Type(key);
      Expect(Await(key), "no echo");
    }
    caller.Type("\r\r");
    Expect(Await(")? "), "no save question");
    caller.Type("n");
    Expect(Await("Select a Command: "), "no menu after the message");
  }

  // MiB/s of one showing of the message, after the same keys each time.
  double Show() {
    TypeScreens();
    std::size_t before = caller.seen.size();
    auto start = SteadyClock::now();
    caller.Type("R");
    bool whole = integration::AwaitCaller(door, caller, kFileEnd, kWaitSeconds);
    double seconds = Seconds(SteadyClock::now() - start).count();
    std::size_t bytes = caller.seen.size() - before;
    Expect(whole, "the message did not arrive whole");
    Take(kFileEnd);
    Expect(Await("Select a Command: "), "no menu after the message");
    return static_cast<double>(bytes) / seconds / 1048576;
  }
};

void Report(const std::string& figure, double value, double reference) {
  double ratio = value / reference;
  bool met = ratio >= 0.9;
  std::printf("%-58s %10.4g MiB/s  unwatched %.4g  ratio %.3g  goal ratio >= 0.9: %s\n", figure.c_str(), value,
              reference, ratio, met ? "met" : "NOT met");
  std::filesystem::path results = std::filesystem::path(VEXO_BINARY).parent_path() / "bench" / "results.jsonl";
  std::error_code ec;
  std::filesystem::create_directories(results.parent_path(), ec);
  std::ofstream(results, std::ios::app) << "{\"bench\":\"watch\",\"figure\":\"" << figure << "\",\"value\":" << value
                                        << ",\"unit\":\"MiB/s\",\"reference\":" << reference
                                        << ",\"reference_unit\":\"MiB/s unwatched\",\"ratio\":" << ratio
                                        << ",\"goal\":\"ratio >= 0.9\",\"met\":" << (met ? "true" : "false") << "}\n";
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  Call call;
  double unwatched = 0, stuck = 0, watched = 0;
  for (int i = 0; i < kShowings; ++i) {
    unwatched = std::max(unwatched, call.Show());

    int neverReads = Connect(call.node.Path("VEXO_1.SPY"));
    stuck = std::max(stuck, call.Show());
    close(neverReads);

    Watcher watcher(call.node);
    watched = std::max(watched, call.Show());
  }
  Report("ShowFile of 8 MiB ANSI, a watcher that never reads", stuck, unwatched);
  Report("ShowFile of 8 MiB ANSI, watched by vexo --watch", watched, unwatched);
  return 0;
}
