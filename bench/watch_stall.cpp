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
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

const std::string kFileEnd = "-- end of the bench message --\r\n";
constexpr int kShowings = 10;
constexpr std::size_t kMessageBytes = 8 * 1024 * 1024;

std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::string Message() {
  std::string file = "\x1b[2J";
  for (unsigned row = 0; file.size() < kMessageBytes; ++row) {
    for (unsigned cell = 0; cell < 79; cell += 8)
      file += "\x1b[1;3" + std::to_string((row + cell) % 8) + ";4" + std::to_string(row % 8) + "m\xB0\xB1\xB2\xDB\xDC\xDF  ";
    file += "\r\n";
  }
  return file + "\x1b[0m" + kFileEnd;
}

// The caller's end of the line: waits for a text in what arrives, looking
// only at what is new.
struct Caller {
  int fd;
  std::string seen;
  std::size_t bytes = 0;

  bool ReadUntil(const std::string& text, double seconds = 60) {
    auto end = SteadyClock::now() + Seconds(seconds);
    std::vector<char> buffer(65536);
    std::size_t at;
    while ((at = seen.find(text, seen.size() > text.size() + 65536 ? seen.size() - text.size() - 65536 : 0)) ==
           std::string::npos) {
      if (seen.size() > 4 * 65536) seen.erase(0, seen.size() - 65536);
      if (SteadyClock::now() > end) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n <= 0) return false;
      bytes += static_cast<std::size_t>(n);
      seen.append(buffer.data(), static_cast<std::size_t>(n));
    }
    seen.erase(0, at + text.size());
    return true;
  }
  void Type(const std::string& keys) const {
    if (write(fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::perror("caller write");
  }
};

void Drain(int fd) {
  std::thread([fd] {
    char buffer[65536];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
  }).detach();
}

// Runs argv in dir with descriptor 3 as given (or none), its output drained,
// from its first byte on when asked to wait for that.
pid_t Start(const std::string& dir, std::vector<std::string> args, int line, bool firstByte = false) {
  int out[2];
  if (pipe(out) != 0) std::perror("pipe"), std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(out[1], 1), dup2(null, 2);
    if (line >= 0) dup2(line, 3);
    for (int fd = line >= 0 ? 4 : 3; fd < 1024; ++fd) close(fd);
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("FOSSIL_COM1", "raw:3", 1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(VEXO_BINARY, argv.data());
    _exit(127);
  }
  close(out[1]);
  char byte;
  if (firstByte && read(out[0], &byte, 1) != 1) std::fprintf(stderr, "watch bench: %s wrote nothing\n", args[0].c_str());
  Drain(out[0]);
  return pid;
}

int Connect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::perror(path.c_str()), std::exit(1);
  return fd;
}

struct Call {
  std::string dir;
  pid_t door = -1;
  Caller caller{-1, {}};

  Call() {
    char pattern[] = "/tmp/vexo-bench-XXXXXX";
    dir = mkdtemp(pattern);
    Write("VEXO.CFG", CrLf({"Bench Sysop", "The Bench BBS", "0", ".", "MSG.ANS", "MSG.ASC", "MSG.AVT", "1",
                            "the footer text", "5", "10", "11", "14", "15", "15", "1", "9", "1", "10", "14"}));
    Write("DORINFO1.DEF", CrLf({"THE BENCH BBS", "Bench", "Sysop", "COM1", "38400 BAUD,N,8,1", " 0", "JOHN",
                                "SMITH", "Springfield", "1", "100", "999"}));
    Write("MSG.ANS", Message());
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::perror("socketpair"), std::exit(1);
    door = Start(dir, {VEXO_BINARY, "VEXO.CFG"}, pair[0]);
    close(pair[0]);
    caller.fd = pair[1];
    Expect(caller.ReadUntil("Press any key to Continue"), "no title screen");
    caller.Type("\r");
    Expect(caller.ReadUntil("Select a Command: "), "no menu");
  }

  ~Call() {
    caller.Type("Q");
    int status;
    waitpid(door, &status, 0);
    close(caller.fd);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  static void Expect(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "watch bench: %s\n", what), std::exit(1);
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }

  // A message begun and dropped: every key typed and echoed is a screen of
  // its own, and eighty of them are more than the socket of a watcher that
  // never reads holds.
  void TypeScreens() {
    caller.Type("E");
    Expect(caller.ReadUntil("1) "), "no message entry");
    for (int i = 0; i < 80; ++i) {
      std::string key(1, static_cast<char>(i % 6 == 5 ? ' ' : 'a' + i % 26));
      caller.Type(key);
      Expect(caller.ReadUntil(key), "no echo");
    }
    caller.Type("\r\r");
    Expect(caller.ReadUntil(")? "), "no save question");
    caller.Type("n");
    Expect(caller.ReadUntil("Select a Command: "), "no menu after the message");
  }

  // MiB/s of one showing of the message, after the same keys each time.
  double Show() {
    TypeScreens();
    caller.bytes = 0;
    auto start = SteadyClock::now();
    caller.Type("R");
    Expect(caller.ReadUntil(kFileEnd), "the message did not arrive whole");
    double seconds = Seconds(SteadyClock::now() - start).count();
    Expect(caller.ReadUntil("Select a Command: "), "no menu after the message");
    return static_cast<double>(caller.bytes) / seconds / 1048576;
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

    int neverReads = Connect(call.dir + "/VEXO_1.SPY");
    stuck = std::max(stuck, call.Show());
    close(neverReads);

    pid_t watcher = Start(call.dir, {VEXO_BINARY, "--watch", ".", "1"}, -1, true);
    watched = std::max(watched, call.Show());
    kill(watcher, SIGTERM);
    waitpid(watcher, nullptr, 0);
  }
  Report("ShowFile of 8 MiB ANSI, a watcher that never reads", stuck, unwatched);
  Report("ShowFile of 8 MiB ANSI, watched by vexo --watch", watched, unwatched);
  return 0;
}
