// The built door as a BBS runs it, timed from outside: a node directory made
// here, the caller at our end of a socketpair handed over as descriptor 3
// (FOSSIL_COM1=raw:3 or telnet:3), or a local call on a pseudo-terminal.
//
//   idle        processor time of the door over the idle interval at the
//               menu, against the same wall time; local and telnet
//   throughput  "R" showing a 1 MiB ANSI message to a caller who reads as
//               fast as he can, against writing the same bytes to the same
//               kind of socketpair in 4 KiB blocks; raw and telnet; the
//               best of ten of each, in turn
//   hotkey      a command key typed while the menu is still going out to a
//               caller who reads slowly: the time to the last byte of the
//               door's answer, before it waits again
//   startup     exec to the title screen's pause text at the caller, against
//               exec of a program that does nothing (medians)
//   memory      peak resident memory of a whole call (wait4's ru_maxrss)
//
//   bench_door_call [figure ...]      (all of them by default)
//   IDLE_SECONDS=<s>                  idle interval, 10 by default
//   BENCH_DOOR=<program>              run this in the door's place, e.g. a
//                                     script that runs the door under perf
//
// Each figure prints a line and appends one JSON line to
// <build>/bench/results.jsonl. Nothing leaves the machine: every line is a
// socketpair or a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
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
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

const std::string kPausePrompt = "Press any key to Continue";
const std::string kCommandPrompt = "Select a Command: ";
const std::string kNoMessage = "There is no message to read.";
const std::string kFileEnd = "-- end of the bench message --";
constexpr std::size_t kMessageBytes = 1024 * 1024;
constexpr int kShowings = 10;

double Since(SteadyClock::time_point start) { return Seconds(SteadyClock::now() - start).count(); }

std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// A thousand-odd lines of ANSI art: colour changes, blocks and shades, as a
// BBS's message screens are drawn.
std::string AnsiMessage() {
  const char shades[] = {'\xB0', '\xB1', '\xB2', '\xDB', '\xDC', '\xDF', ' '};
  std::string file;
  unsigned row = 0;
  while (file.size() < kMessageBytes - 200) {
    std::string line;
    for (unsigned cell = 0; cell < 79; ++cell) {
      if (cell % 8 == 0) {
        line += "\x1b[" + std::to_string((row + cell) % 2) + ";3" + std::to_string((row + cell / 8) % 8) + ";4" +
                std::to_string(row % 8) + "m";
      }
      line += shades[(row * 7 + cell) % sizeof shades];
    }
    file += line + "\r\n";
    ++row;
  }
  file += "\x1b[0m" + kFileEnd + "\r\n";
  return file;
}

struct Node {
  std::string dir;

  explicit Node(bool local, bool withMessage) {
    char pattern[] = "/tmp/vexo-bench-XXXXXX";
    dir = mkdtemp(pattern);
    Write("VEXO.CFG", CrLf({"Bench Sysop", "The Bench BBS", "0", ".", "MSG.ANS", "MSG.ASC", "MSG.AVT", "1",
                            "the footer text", "5", "10", "11", "14", "15", "15", "1", "9", "1", "10", "14"}));
    Write("DORINFO1.DEF", CrLf({"THE BENCH BBS", "Bench", "Sysop", local ? "COM0" : "COM1", "38400 BAUD,N,8,1",
                                " 0", "JOHN", "SMITH", "Springfield", "1", "100", "999"}));
    if (withMessage) Write("MSG.ANS", AnsiMessage());
  }
  ~Node() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
};

// Our end of the caller's line: what has arrived, read as it comes.
struct Caller {
  int fd = -1;
  std::string seen;
  std::size_t bytes = 0;
  bool ended = false;
  SteadyClock::time_point lastArrival{};

  explicit Caller(int line) : fd(line) {}

  // Reads until `text` has arrived and forgets all up to its end, so the
  // next wait looks only at what came after. A long message is not kept.
  bool ReadUntil(const std::string& text, double seconds = 20, std::size_t readSize = 65536) {
    auto end = SteadyClock::now() + Seconds(seconds);
    std::vector<char> buffer(readSize);
    // Only what arrived since the last look can complete the text: looking
    // through all that is kept at every read would make this caller, not
    // the door, the slow end of the line.
    std::size_t looked = 0, at;
    while ((at = seen.find(text, looked)) == std::string::npos) {
      if (seen.size() > 4 * text.size() + 65536) seen.erase(0, seen.size() - text.size());
      looked = seen.size() >= text.size() ? seen.size() - text.size() + 1 : 0;
      if (ended || SteadyClock::now() > end) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (!Take(buffer)) return false;
    }
    seen.erase(0, at + text.size());
    return true;
  }

  // Reads everything until the line has been quiet for `quiet` seconds.
  void ReadUntilQuiet(double quiet) {
    std::vector<char> buffer(65536);
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(quiet * 1000)) <= 0) return;
      if (!Take(buffer)) return;
    }
  }

  bool Take(std::vector<char>& buffer) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) {
      ended = true;
      return false;
    }
    lastArrival = SteadyClock::now();
    bytes += static_cast<std::size_t>(n);
    seen.append(buffer.data(), static_cast<std::size_t>(n));
    return true;
  }

  void Type(const std::string& keys) const {
    if (write(fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::perror("caller write");
  }
};

struct Door {
  pid_t pid = -1;
  int console = -1;   // our end of its standard output (a pipe or the pty master)
  int keyboard = -1;  // our end of its standard input, when a pipe
  SteadyClock::time_point started{};
};

// Starts the door in `node`. A remote call gets `lineFd` as descriptor 3 and
// pipes for its console; a local call gets a pseudo-terminal as both.
Door StartDoor(const Node& node, const std::string& backend, int lineFd) {
  std::string binary = std::getenv("BENCH_DOOR") ? std::getenv("BENCH_DOOR") : VEXO_BINARY;
  std::vector<std::string> args = {"VEXO.CFG"};
  Door door;
  int master = -1, slave = -1;
  int out[2] = {-1, -1}, in[2] = {-1, -1};
  bool local = backend.empty();
  if (local) {
    struct winsize size{25, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::perror("openpty"), std::exit(1);
  } else if (pipe(out) != 0 || pipe(in) != 0) {
    std::perror("pipe"), std::exit(1);
  }

  door.started = SteadyClock::now();
  door.pid = fork();
  if (door.pid == 0) {
    if (local) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0), dup2(slave, 1), dup2(slave, 2);
    } else {
      dup2(in[0], 0), dup2(out[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      dup2(lineFd, 3);
    }
    for (int fd = local ? 3 : 4; fd < 1024; ++fd) close(fd);
    if (chdir(node.dir.c_str()) != 0) _exit(127);
    if (!local) setenv("FOSSIL_COM1", (backend + ":3").c_str(), 1);
    setenv("TERM", "xterm", 1);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }

  if (local) {
    close(slave);
    door.console = master;
  } else {
    close(out[1]), close(in[0]);
    // The sysop's keyboard stays silent, but open.
    door.console = out[0];
    door.keyboard = in[1];
  }
  return door;
}

// Keeps the door's console drained so it never blocks on it.
struct ConsoleDrain {
  std::thread thread;
  explicit ConsoleDrain(int fd) : thread([fd] {
      char buffer[65536];
      while (read(fd, buffer, sizeof buffer) > 0) {
      }
    }) {}
  ~ConsoleDrain() { thread.join(); }
};

rusage EndDoor(Door& door) {
  rusage usage{};
  int status = 0;
  auto end = SteadyClock::now() + Seconds(10);
  while (wait4(door.pid, &status, WNOHANG, &usage) == 0) {
    if (SteadyClock::now() > end) {
      kill(door.pid, SIGKILL);
      wait4(door.pid, &status, 0, &usage);
      std::fprintf(stderr, "door did not end; killed\n");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  door.pid = -1;
  if (door.keyboard >= 0) close(door.keyboard);
  door.keyboard = -1;
  return usage;
}

double ProcessorSeconds(pid_t pid) {
  clockid_t clock;
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::filesystem::path ResultsFile() {
  return std::filesystem::path(VEXO_BINARY).parent_path() / "bench" / "results.jsonl";
}

// One row of the table: the figure, its reference from this run, and the goal.
struct Row {
  std::string figure;
  std::string unit;
  double value = 0;
  double reference = -1;  // negative: none
  double ratio = -1;
  std::string goal;
  bool met = true;
};

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

void Report(const Row& row) {
  std::printf("%-58s %12.6g %-6s", row.figure.c_str(), row.value, row.unit.c_str());
  if (row.reference >= 0) std::printf("  reference %.6g", row.reference);
  if (row.ratio >= 0) std::printf("  ratio %.6g", row.ratio);
  std::printf("  goal %s: %s\n", row.goal.c_str(), row.met ? "met" : "NOT met");
  std::fflush(stdout);

  std::filesystem::path results = ResultsFile();
  std::error_code ec;
  std::filesystem::create_directories(results.parent_path(), ec);
  std::ofstream json(results, std::ios::app);
  json << "{\"bench\":\"door_call\",\"figure\":\"" << row.figure << "\",\"unit\":\"" << row.unit
       << "\",\"value\":" << Number(row.value) << ",\"reference\":" << (row.reference >= 0 ? Number(row.reference) : "null")
       << ",\"ratio\":" << (row.ratio >= 0 ? Number(row.ratio) : "null") << ",\"goal\":\"" << row.goal
       << "\",\"met\":" << (row.met ? "true" : "false") << "}\n";
}

struct LinePair {
  int door = -1, caller = -1;
  LinePair() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::perror("socketpair"), std::exit(1);
    door = pair[0];
    caller = pair[1];
  }
  ~LinePair() {
    close(door);
    close(caller);
  }
};

// ---- idle ----------------------------------------------------------------

Row IdleRemote(double seconds) {
  Node node(false, false);
  LinePair line;
  Door door = StartDoor(node, "telnet", line.door);
  ConsoleDrain drain(door.console);
  Caller caller(line.caller);
  if (!caller.ReadUntil(kPausePrompt)) std::fprintf(stderr, "idle: no title screen\n");
  caller.Type("\r");
  if (!caller.ReadUntil(kCommandPrompt)) std::fprintf(stderr, "idle: no menu\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  auto start = SteadyClock::now();
  double cpuStart = ProcessorSeconds(door.pid);
  caller.ReadUntilQuiet(seconds);
  double cpu = ProcessorSeconds(door.pid) - cpuStart;
  double wall = Since(start);

  caller.Type("Q");
  EndDoor(door);
  return {"idle at the menu, telnet caller: processor time", "s", cpu, wall, cpu / wall, "ratio < 0.001",
          cpu / wall < 0.001};
}

Row IdleLocal(double seconds) {
  Node node(true, false);
  Door door = StartDoor(node, "", -1);
  Caller console(door.console);
  if (!console.ReadUntil("Continue")) std::fprintf(stderr, "idle: no local title screen\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  console.Type("\r");
  if (!console.ReadUntil("Command")) std::fprintf(stderr, "idle: no local menu\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  auto start = SteadyClock::now();
  double cpuStart = ProcessorSeconds(door.pid);
  console.ReadUntilQuiet(seconds);
  double cpu = ProcessorSeconds(door.pid) - cpuStart;
  double wall = Since(start);

  console.Type("Q");
  ConsoleDrain drain(door.console);
  EndDoor(door);
  return {"idle at the menu, local on a terminal: processor time", "s", cpu, wall, cpu / wall, "ratio < 0.001",
          cpu / wall < 0.001};
}

// ---- throughput ----------------------------------------------------------

// Seconds to move `bytes` through a fresh socketpair in 4 KiB writes to a
// reader with the same read size as the caller's.
double ReferenceWrite(std::size_t bytes) {
  LinePair line;
  std::thread reader([fd = line.caller, bytes] {
    std::vector<char> buffer(65536);
    std::size_t got = 0;
    while (got < bytes) {
      ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  });
  std::string block(4096, '\xB1');
  auto start = SteadyClock::now();
  for (std::size_t sent = 0; sent < bytes;) {
    std::size_t size = std::min(block.size(), bytes - sent);
    ssize_t n = write(line.door, block.data(), size);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  reader.join();
  return Since(start);
}

// A warm-up call shows the message once and prints nothing.
Row Throughput(const std::string& backend, bool warmUp = false) {
  Node node(false, true);
  LinePair line;
  Door door = StartDoor(node, backend, line.door);
  ConsoleDrain drain(door.console);
  Caller caller(line.caller);
  if (!caller.ReadUntil(kPausePrompt)) std::fprintf(stderr, "throughput: no title screen\n");
  caller.Type("\r");
  if (!caller.ReadUntil(kCommandPrompt)) std::fprintf(stderr, "throughput: no menu\n");

  // The best of a few showings, and of as many reference writes, one after
  // each showing: one showing lasts a few milliseconds, which a stray
  // wake-up on a busy machine distorts, and a shared machine's speed drifts
  // (it is slower just after the idle figures), so both are measured in
  // turn rather than one after the other.
  bool whole = true;
  double seconds = 1e9, busy = 0, reference = 1e9;
  std::size_t bytes = 0;
  for (int showing = 0; showing < (warmUp ? 1 : kShowings) && whole; ++showing) {
    caller.seen.clear();
    caller.bytes = 0;
    auto start = SteadyClock::now();
    double cpuStart = ProcessorSeconds(door.pid);
    caller.Type("R");
    whole = caller.ReadUntil(kFileEnd + "\r\n", 120);
    double took = Since(start);
    if (took < seconds) {
      seconds = took;
      busy = (ProcessorSeconds(door.pid) - cpuStart) / took;
      bytes = caller.bytes;
    }
    if (whole && !caller.ReadUntil(kCommandPrompt)) std::fprintf(stderr, "throughput: no menu after the message\n");
    if (whole) reference = std::min(reference, ReferenceWrite(bytes));
  }

  caller.Type("Q");
  caller.ReadUntilQuiet(0.5);
  EndDoor(door);

  double ratio = whole ? reference / seconds : 0;
  if (!warmUp)
    std::printf("  (%s: %zu bytes in %.3f s, the door busy %.0f%% of a processor meanwhile)\n", backend.c_str(), bytes, seconds, busy * 100);
  return {"ShowFile of 1 MiB ANSI, " + backend + " caller: MiB/s", "MiB/s", bytes / seconds / 1048576,
          bytes / reference / 1048576, ratio, "ratio >= 0.5", ratio >= 0.5};
}

// ---- hot key ---------------------------------------------------------------

Row HotKey() {
  Node node(false, false);
  LinePair line;
  // A slow line: the least buffering the kernel allows between us.
  int small = 1;
  setsockopt(line.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(line.caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  Door door = StartDoor(node, "raw", line.door);
  ConsoleDrain drain(door.console);
  Caller caller(line.caller);
  if (!caller.ReadUntil(kPausePrompt)) std::fprintf(stderr, "hotkey: no title screen\n");

  // The title key; the menu's first bytes taken as a slow terminal takes
  // them, and the command key while the rest is still to come.
  caller.seen.clear();
  caller.Type("\r");
  if (!caller.ReadUntil("\f", 10, 16)) std::fprintf(stderr, "hotkey: no menu\n");
  bool midMenu = caller.seen.find(kCommandPrompt) == std::string::npos;
  auto start = SteadyClock::now();
  caller.Type("R");
  caller.ReadUntilQuiet(0.5);
  double ms = Seconds(caller.lastArrival - start).count() * 1000;
  bool answered = caller.seen.find(kNoMessage) != std::string::npos;

  caller.Type("\rQ");
  caller.ReadUntilQuiet(0.5);
  EndDoor(door);

  if (!midMenu) std::fprintf(stderr, "hotkey: the menu had arrived before the key was typed\n");
  if (!answered) std::fprintf(stderr, "hotkey: the door did not answer the key\n");
  return {"hot key during the menu to the door's last byte", "ms", ms, -1, -1, "< 5 ms", answered && ms < 5};
}

// ---- start-up --------------------------------------------------------------

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ExecNothing() {
  auto start = SteadyClock::now();
  pid_t pid = fork();
  if (pid == 0) {
    char* argv[] = {const_cast<char*>("true"), nullptr};
    execv("/bin/true", argv);
    _exit(127);
  }
  int status;
  waitpid(pid, &status, 0);
  return Since(start);
}

double ExecToTitle() {
  Node node(false, false);
  LinePair line;
  Caller caller(line.caller);
  Door door = StartDoor(node, "raw", line.door);
  ConsoleDrain drain(door.console);
  caller.ReadUntil(kPausePrompt, 10);
  double seconds = Seconds(caller.lastArrival - door.started).count();
  caller.Type("\rQ");
  caller.ReadUntilQuiet(0.3);
  EndDoor(door);
  return seconds;
}

Row Startup() {
  std::vector<double> door, nothing;
  for (int i = 0; i < 21; ++i) {
    nothing.push_back(ExecNothing());
    door.push_back(ExecToTitle());
  }
  double d = Median(door) * 1000, n = Median(nothing) * 1000;
  return {"exec to the title screen's pause text at the caller", "ms", d, n, d / n, "< 5 ms more", d - n < 5};
}

// ---- memory ------------------------------------------------------------------

// Title, menu, the 1 MiB message, a message entered and saved, and back to
// the BBS.
Row Memory() {
  Node node(false, true);
  LinePair line;
  Door door = StartDoor(node, "telnet", line.door);
  ConsoleDrain drain(door.console);
  Caller caller(line.caller);
  bool whole = caller.ReadUntil(kPausePrompt);
  caller.Type("\r");
  whole = whole && caller.ReadUntil(kCommandPrompt);
  caller.Type("R");
  whole = whole && caller.ReadUntil(kFileEnd, 120) && caller.ReadUntil(kCommandPrompt);
  caller.Type("E");
  whole = whole && caller.ReadUntil("1) ");
  caller.Type("a message left by the benchmark\r");
  whole = whole && caller.ReadUntil("2) ");
  caller.Type("\r");
  whole = whole && caller.ReadUntil(")? ");
  caller.Type("Y");
  whole = whole && caller.ReadUntil(kCommandPrompt);
  caller.Type("Q");
  caller.ReadUntilQuiet(0.3);
  rusage usage = EndDoor(door);

  if (!whole) std::fprintf(stderr, "memory: the call did not go as planned\n");
  double mib = static_cast<double>(usage.ru_maxrss) / 1024;
  return {"peak resident memory of a whole call", "MiB", mib, -1, -1, "< 4 MiB", whole && mib < 4};
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  double idleSeconds = std::getenv("IDLE_SECONDS") ? std::atof(std::getenv("IDLE_SECONDS")) : 10.0;
  if (idleSeconds <= 0) idleSeconds = 10.0;

  std::vector<std::string> figures(argv + 1, argv + argc);
  if (figures.empty()) figures = {"idle", "throughput", "hotkey", "startup", "memory"};

  for (const std::string& f : figures) {
    if (f == "idle") {
      Report(IdleLocal(idleSeconds));
      Report(IdleRemote(idleSeconds));
    } else if (f == "throughput") {
      // Not counted: on a shared machine the first door called after a
      // quiet spell shows its files slower than the doors after it, and the
      // raw figure, which comes first, would carry that alone.
      Throughput("raw", true);
      Report(Throughput("raw"));
      Report(Throughput("telnet"));
    } else if (f == "hotkey") {
      Report(HotKey());
    } else if (f == "startup") {
      Report(Startup());
    } else if (f == "memory") {
      Report(Memory());
    } else {
      std::fprintf(stderr, "unknown figure %s (idle, throughput, hotkey, startup, memory)\n", f.c_str());
      return 2;
    }
  }
  return 0;
}
