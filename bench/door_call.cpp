// The built door as a BBS runs it, timed from outside, started through the
// integration tests' own runner: a node directory, the caller at our end of
// a socketpair handed over as descriptor 3 (FOSSIL_COM1=raw:3 or telnet:3),
// or a local call on a pseudo-terminal.
//
//   idle        processor time of the door over the idle interval at the
//               menu, against the same wall time; local and telnet
//   throughput  "R" showing a 1 MiB ANSI message to a caller who reads as
//               fast as he can, local copy included; the best of ten, and
//               beside it writing the same bytes to the same kind of
//               socketpair in 4 KiB blocks, in turn
//   hotkey      a command key typed while the menu is still going out to a
//               caller who reads slowly: the time to the last byte of the
//               door's answer, before it waits again
//   startup     exec to the title screen's pause text at the caller, against
//               exec of a program that does nothing (medians)
//   memory      peak resident memory of a whole call
//   scale       SCALE_DOORS doors (500), each in its own node with its own
//               caller, idle at the menu: their processor time together and
//               each one's proportional memory; a key's round trip (to the
//               first byte of the answer) one door at a time, and with all
//               of them sent a display file at once
//
//   bench_door_call [figure ...]      (all of them by default)
//   IDLE_SECONDS=<s>                  idle interval, 10 by default
//   SCALE_DOORS=<n>                   doors of the scale figure, 500
//   BENCH_DOOR=<program>              run this in the door's place, e.g. a
//                                     script that runs the door under perf
//
// Each figure prints a line and appends one JSON line to
// <build>/bench/results.jsonl. Nothing leaves the machine: every line is a
// socketpair or a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_node.h"
#include "tests/integration/door_runner.h"

namespace {

using integration::CallerLine;
using integration::DoorOptions;
using integration::DoorProcess;
using integration::Node;
using SteadyClock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

const std::string kPausePrompt = "Press any key to Continue";
const std::string kCommandPrompt = "Select a Command: ";
const std::string kNoMessage = "There is no message to read.";
const std::string kFileEnd = "-- end of the bench message --\r\n";
// Awaited to wait out an interval while what comes is read and let go.
const std::string kNeverSent = "\x01 never sent";
constexpr std::size_t kMessageBytes = 1024 * 1024;
constexpr std::size_t kScaleMessageBytes = 256 * 1024;
constexpr int kShowings = 10;

double Since(SteadyClock::time_point start) { return Seconds(SteadyClock::now() - start).count(); }

// Lines of ANSI art up to about `bytes`: colour changes, blocks and shades,
// as a BBS's message screens are drawn.
std::string AnsiMessage(std::size_t bytes) {
  const char shades[] = {'\xB0', '\xB1', '\xB2', '\xDB', '\xDC', '\xDF', ' '};
  std::string file;
  unsigned row = 0;
  while (file.size() < bytes - 200) {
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
  return file + "\x1b[0m" + kFileEnd;
}

// A node for a local call or a remote one, with a message to read of
// `messageBytes` (0: none).
void SetUpNode(const Node& node, bool local, std::size_t messageBytes) {
  bench::WriteNode(node, local ? bench::Port::kLocal : bench::Port::kRemote, 5, 999,
                   messageBytes > 0 ? AnsiMessage(messageBytes) : std::string());
}

// Starts the door in `node`; a remote call (`backend` raw or telnet) gets
// the door's end of `line`, which is then ours no more.
DoorProcess Start(const Node& node, const std::string& backend, CallerLine* line) {
  DoorOptions o;
  o.directory = node.dir;
  o.args = {"VEXO.CFG"};
  o.env = {{"TERM", "xterm"}};
  if (const char* door = std::getenv("BENCH_DOOR")) o.binary = door;
  o.terminal = backend.empty();
  if (line) {
    o.env["FOSSIL_COM1"] = backend + ":3";
    o.callerFd = line->doorEnd;
  }
  DoorProcess p = integration::StartDoor(o);
  if (p.pid < 0) std::perror("starting the door"), std::exit(1);
  if (line) {
    close(line->doorEnd);
    line->doorEnd = -1;
  }
  // The local copy goes to us through a pipe while we read the caller's
  // line; room for all of a showing keeps the door from waiting on it.
  fcntl(p.outFd, F_SETPIPE_SZ, 1 << 20);
  return p;
}

// Reads the caller's line until it has been quiet for `quiet` seconds;
// answers when the last byte came.
SteadyClock::time_point ReadUntilQuiet(CallerLine& line, double quiet) {
  SteadyClock::time_point last = SteadyClock::now();
  char buffer[65536];
  for (;;) {
    pollfd p{line.fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(quiet * 1000)) <= 0) return last;
    ssize_t n = read(line.fd, buffer, sizeof buffer);
    if (n <= 0) return last;
    last = SteadyClock::now();
    line.seen.append(buffer, static_cast<std::size_t>(n));
  }
}

double ProcessorSeconds(pid_t pid) {
  clockid_t clock;
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One row of the table: the figure, its reference from this run, and the
// goal. A figure without a goal is reported only.
struct Row {
  std::string figure;
  std::string unit;
  double value = 0;
  double reference = -1;  // negative: none
  std::string referenceUnit;
  double ratio = -1;
  std::string goal = "reported";
  bool met = true;
};

Row Reported(const std::string& figure, const std::string& unit, double value) {
  return {figure, unit, value, -1, "", -1, "reported", true};
}

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

void Report(const Row& row) {
  std::printf("%-62s %12.6g %-6s", row.figure.c_str(), row.value, row.unit.c_str());
  if (row.reference >= 0) std::printf("  reference %.6g %s", row.reference, row.referenceUnit.c_str());
  if (row.ratio >= 0) std::printf("  ratio %.6g", row.ratio);
  std::printf("  goal %s: %s\n", row.goal.c_str(), row.met ? "met" : "NOT met");
  std::fflush(stdout);

  std::filesystem::path results = std::filesystem::path(VEXO_BINARY).parent_path() / "bench" / "results.jsonl";
  std::error_code ec;
  std::filesystem::create_directories(results.parent_path(), ec);
  std::ofstream json(results, std::ios::app);
  json << "{\"bench\":\"door_call\",\"figure\":\"" << row.figure << "\",\"unit\":\"" << row.unit
       << "\",\"value\":" << Number(row.value)
       << ",\"reference\":" << (row.reference >= 0 ? Number(row.reference) : "null") << ",\"reference_unit\":\""
       << row.referenceUnit << "\",\"ratio\":" << (row.ratio >= 0 ? Number(row.ratio) : "null") << ",\"goal\":\""
       << row.goal << "\",\"met\":" << (row.met ? "true" : "false") << "}\n";
}

// ---- idle ----------------------------------------------------------------

Row IdleRemote(double seconds) {
  Node node;
  SetUpNode(node, false, 0);
  CallerLine line;
  DoorProcess door = Start(node, "telnet", &line);
  if (!integration::AwaitCaller(door, line, kPausePrompt)) std::fprintf(stderr, "idle: no title screen\n");
  line.Type("\r");
  if (!integration::AwaitCaller(door, line, kCommandPrompt)) std::fprintf(stderr, "idle: no menu\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  auto start = SteadyClock::now();
  double cpuStart = ProcessorSeconds(door.pid);
  integration::AwaitCaller(door, line, kNeverSent, static_cast<int>(seconds));
  double cpu = ProcessorSeconds(door.pid) - cpuStart;
  double wall = Since(start);

  line.Type("Q");
  integration::FinishDoor(door, 10);
  return {"idle at the menu, telnet caller: processor time", "s", cpu, wall, "s of wall time", cpu / wall,
          "under 0.1% of a core", cpu / wall < 0.001};
}

Row IdleLocal(double seconds) {
  Node node;
  SetUpNode(node, true, 0);
  DoorProcess door = Start(node, "", nullptr);
  if (!integration::ReadUntil(door, "Continue")) std::fprintf(stderr, "idle: no local title screen\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  integration::SendKeys(door, "\r");
  if (!integration::ReadUntil(door, "Command")) std::fprintf(stderr, "idle: no local menu\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  auto start = SteadyClock::now();
  double cpuStart = ProcessorSeconds(door.pid);
  integration::ReadUntil(door, kNeverSent, static_cast<int>(seconds));
  double cpu = ProcessorSeconds(door.pid) - cpuStart;
  double wall = Since(start);

  integration::SendKeys(door, "Q");
  integration::FinishDoor(door, 10);
  return {"idle at the menu, local on a terminal: processor time", "s", cpu, wall, "s of wall time", cpu / wall,
          "under 0.1% of a core", cpu / wall < 0.001};
}

// ---- throughput ----------------------------------------------------------

// Seconds to move `bytes` through a fresh socketpair in 4 KiB writes to a
// reader with the same read size as the caller's.
double ReferenceWrite(std::size_t bytes) {
  CallerLine line;
  std::thread reader([fd = line.fd, bytes] {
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
    ssize_t n = write(line.doorEnd, block.data(), size);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  reader.join();
  return Since(start);
}

// A warm-up call shows the message once and prints nothing.
Row Throughput(const std::string& backend, bool warmUp = false) {
  Node node;
  SetUpNode(node, false, kMessageBytes);
  CallerLine line;
  DoorProcess door = Start(node, backend, &line);
  if (!integration::AwaitCaller(door, line, kPausePrompt)) std::fprintf(stderr, "throughput: no title screen\n");
  line.Type("\r");
  if (!integration::AwaitCaller(door, line, kCommandPrompt)) std::fprintf(stderr, "throughput: no menu\n");

  // The best of a few showings, and of as many reference writes, one after
  // each showing: one showing lasts a few milliseconds, which a stray
  // wake-up on a busy machine distorts, and a shared machine's speed drifts,
  // so both are measured in turn rather than one after the other.
  bool whole = true;
  double seconds = 1e9, busy = 0, reference = 1e9;
  std::size_t bytes = 0;
  for (int showing = 0; showing < (warmUp ? 1 : kShowings) && whole; ++showing) {
    line.seen.clear();
    door.output.clear();
    auto start = SteadyClock::now();
    double cpuStart = ProcessorSeconds(door.pid);
    line.Type("R");
    whole = integration::AwaitCaller(door, line, kFileEnd, 120);
    double took = Since(start);
    if (took < seconds) {
      seconds = took;
      busy = (ProcessorSeconds(door.pid) - cpuStart) / took;
      bytes = line.seen.size();
    }
    if (whole && !integration::AwaitCaller(door, line, kCommandPrompt))
      std::fprintf(stderr, "throughput: no menu after the message\n");
    if (whole) reference = std::min(reference, ReferenceWrite(bytes));
  }

  line.Type("Q");
  integration::FinishDoor(door, 10);

  double mibs = whole ? bytes / seconds / 1048576 : 0;
  if (!warmUp)
    std::printf("  (%s: %zu bytes in %.3f ms, the door busy %.0f%% of a processor meanwhile)\n", backend.c_str(),
                bytes, seconds * 1000, busy * 100);
  return {"display file of 1 MiB ANSI to a " + backend + " caller", "MiB/s", mibs, bytes / reference / 1048576,
          "MiB/s, 4 KiB writes", whole ? reference / seconds : 0, "at least 100 MiB/s", mibs >= 100};
}

// ---- hot key ---------------------------------------------------------------

Row HotKey() {
  Node node;
  SetUpNode(node, false, 0);
  CallerLine line;
  // A slow line: the least buffering the kernel allows between us.
  int small = 1;
  setsockopt(line.doorEnd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(line.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  DoorProcess door = Start(node, "raw", &line);
  if (!integration::AwaitCaller(door, line, kPausePrompt)) std::fprintf(stderr, "hotkey: no title screen\n");

  // The title key; the menu's first bytes taken as a slow terminal takes
  // them, and the command key while the rest is still to come.
  line.seen.clear();
  line.Type("\r");
  char byte;
  auto end = SteadyClock::now() + Seconds(10);
  while (line.seen.find('\f') == std::string::npos && SteadyClock::now() < end && read(line.fd, &byte, 1) == 1)
    line.seen += byte;
  bool midMenu = line.seen.find(kCommandPrompt) == std::string::npos;
  auto start = SteadyClock::now();
  line.Type("R");
  double ms = Seconds(ReadUntilQuiet(line, 0.5) - start).count() * 1000;
  bool answered = line.seen.find(kNoMessage) != std::string::npos;

  line.Type("\rQ");
  integration::FinishDoor(door, 10);

  if (!midMenu) std::fprintf(stderr, "hotkey: the menu had arrived before the key was typed\n");
  if (!answered) std::fprintf(stderr, "hotkey: the door did not answer the key\n");
  return {"hot key during the menu to the door's last byte", "ms", ms, -1, "", -1, "under 5 ms", answered && ms < 5};
}

// ---- start-up --------------------------------------------------------------

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The same start through the same runner, of a program that does nothing.
double ExecNothing() {
  DoorOptions o;
  o.directory = "/";
  o.binary = "/bin/true";
  auto start = SteadyClock::now();
  integration::RunDoor(o);
  return Since(start);
}

double ExecToTitle() {
  Node node;
  SetUpNode(node, false, 0);
  CallerLine line;
  auto start = SteadyClock::now();
  DoorProcess door = Start(node, "raw", &line);
  integration::AwaitCaller(door, line, kPausePrompt);
  double seconds = Since(start);
  line.Type("\rQ");
  integration::FinishDoor(door, 10);
  return seconds;
}

Row Startup() {
  std::vector<double> door, nothing;
  for (int i = 0; i < 21; ++i) {
    nothing.push_back(ExecNothing());
    door.push_back(ExecToTitle());
  }
  double d = Median(door) * 1000, n = Median(nothing) * 1000;
  return {"exec to the title screen's pause text at the caller", "ms", d, n, "ms, exec of /bin/true", d / n,
          "under 5 ms more", d - n < 5};
}

// ---- memory ------------------------------------------------------------------

// Title, menu, the 1 MiB message, a message entered and saved, and back to
// the BBS.
Row Memory() {
  Node node;
  SetUpNode(node, false, kMessageBytes);
  CallerLine line;
  DoorProcess door = Start(node, "telnet", &line);
  // Each wait looks only at what came after the text of the one before.
  auto await = [&](const std::string& text) {
    bool got = integration::AwaitCaller(door, line, text, 120);
    if (got) line.seen.erase(0, line.seen.find(text) + text.size());
    return got;
  };
  bool whole = await(kPausePrompt);
  line.Type("\r");
  whole = whole && await(kCommandPrompt);
  line.Type("R");
  whole = whole && await(kFileEnd) && await(kCommandPrompt);
  line.Type("E");
  whole = whole && await("1) ");
  line.Type("a message left by the benchmark\r");
  whole = whole && await("2) ");
  line.Type("\r");
  whole = whole && await(")? ");
  line.Type("Y");
  whole = whole && await(kCommandPrompt);
  line.Type("Q");
  integration::DoorRun run = integration::FinishDoor(door, 10);

  if (!whole) std::fprintf(stderr, "memory: the call did not go as planned\n");
  double mib = static_cast<double>(run.maxResidentKiB) / 1024;
  return {"peak resident memory of a whole call", "MiB", mib, -1, "", -1, "under 4 MiB", whole && mib < 4};
}

// ---- many nodes --------------------------------------------------------------

// One node of many: its door, its caller, and what the caller waits for.
struct NodeCall {
  Node node;
  CallerLine line;
  DoorProcess door;
  std::string waitFor;
  std::string tail;  // the last bytes that came, enough to hold waitFor
  bool reached = false;
  SteadyClock::time_point keyAt{}, firstByteAt{};
  bool timing = false;
};

// Whether what came holds what the caller waits for; what came after it is
// kept for the next wait.
void Look(NodeCall& c) {
  std::size_t at = c.tail.find(c.waitFor);
  if (at != std::string::npos) {
    c.reached = true;
    c.tail.erase(0, at + c.waitFor.size());
  } else if (c.tail.size() > c.waitFor.size()) {
    c.tail.erase(0, c.tail.size() - c.waitFor.size());
  }
}

void Expect(const std::vector<NodeCall*>& calls, const std::string& text) {
  for (NodeCall* c : calls) {
    c->waitFor = text;
    c->reached = false;
    Look(*c);
  }
}

// Reads what comes from the doors in `calls` (their callers' lines and
// their local copies, which are let go) until each has sent its caller what
// it waits for. A caller's first byte after its key is timed when a look
// finds it waiting; a look reads a few lines only, so that with hundreds of
// doors sending the next look is never far off.
bool Pump(const std::vector<NodeCall*>& calls, double seconds) {
  constexpr std::size_t kReadsPerLook = 32;
  auto end = SteadyClock::now() + Seconds(seconds);
  std::vector<pollfd> fds;
  std::vector<char> buffer(65536);
  std::size_t next = 0;
  for (;;) {
    fds.clear();
    for (NodeCall* c : calls) {
      fds.push_back({c->reached ? -1 : c->line.fd, POLLIN, 0});
      fds.push_back({c->door.outFd, POLLIN, 0});
    }
    if (std::all_of(calls.begin(), calls.end(), [](NodeCall* c) { return c->reached; })) return true;
    if (SteadyClock::now() > end) return false;
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    auto seen = SteadyClock::now();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if ((fds[2 * i].revents & POLLIN) && calls[i]->timing) {
        calls[i]->firstByteAt = seen;
        calls[i]->timing = false;
      }
    }
    std::size_t first = next;
    for (std::size_t done = 0, k = 0; k < calls.size() && done < kReadsPerLook; ++k) {
      std::size_t i = (first + k) % calls.size();
      NodeCall& c = *calls[i];
      if (!fds[2 * i].revents && !fds[2 * i + 1].revents) continue;
      ++done;
      next = i + 1;
      if (fds[2 * i + 1].revents && read(c.door.outFd, buffer.data(), buffer.size()) <= 0) {
        close(c.door.outFd);
        c.door.outFd = -1;
      }
      if (!fds[2 * i].revents) continue;
      ssize_t n = read(c.line.fd, buffer.data(), buffer.size());
      if (n <= 0) {
        std::fprintf(stderr, "scale: a door hung up on its caller\n");
        return false;
      }
      c.tail.append(buffer.data(), static_cast<std::size_t>(n));
      Look(c);
    }
  }
}

double Percentile(std::vector<double> v, double share) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(share * v.size()))];
}

long PssKiB(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long kib = -1;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> kib;
      break;
    }
    rollup.ignore(1 << 10, '\n');
  }
  return kib;
}

std::vector<Row> Scale(double idleSeconds) {
  int doors = std::getenv("SCALE_DOORS") ? std::atoi(std::getenv("SCALE_DOORS")) : 500;
  if (doors <= 0) doors = 500;
  std::string many = std::to_string(doors) + " doors";

  // Each door's caller line, local copy and keyboard, at our end.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4 * doors + 64));
  setrlimit(RLIMIT_NOFILE, &files);

  std::vector<std::unique_ptr<NodeCall>> owned;
  std::vector<NodeCall*> calls;
  for (int i = 0; i < doors; ++i) {
    owned.push_back(std::make_unique<NodeCall>());
    NodeCall* c = owned.back().get();
    SetUpNode(c->node, false, kScaleMessageBytes);
    if (c->line.fd < 0) std::perror("scale: socketpair"), std::exit(1);
    c->door = Start(c->node, "telnet", &c->line);
    calls.push_back(c);
  }
  Expect(calls, kPausePrompt);
  bool whole = Pump(calls, 120);
  for (NodeCall* c : calls) c->line.Type("\r");
  Expect(calls, kCommandPrompt);
  whole = whole && Pump(calls, 60);
  std::this_thread::sleep_for(std::chrono::seconds(1));

  auto processorSeconds = [&] {
    double sum = 0;
    for (NodeCall* c : calls) sum += ProcessorSeconds(c->door.pid);
    return sum;
  };
  auto start = SteadyClock::now();
  double cpuStart = processorSeconds();
  Expect(calls, kNeverSent);
  Pump(calls, idleSeconds);
  double share = (processorSeconds() - cpuStart) / Since(start);

  std::vector<double> pss;
  for (NodeCall* c : calls) pss.push_back(static_cast<double>(PssKiB(c->door.pid)));
  double pssMean = 0;
  for (double k : pss) pssMean += k / pss.size();

  // A key at a time, the other doors idle.
  std::vector<double> idleTrips;
  for (NodeCall* c : calls) {
    if (!whole) break;
    Expect({c}, kCommandPrompt);
    c->timing = true;
    c->keyAt = SteadyClock::now();
    c->line.Type("R");
    whole = Pump({c}, 30);
    idleTrips.push_back(Seconds(c->firstByteAt - c->keyAt).count() * 1000);
  }

  // Every door sent the key at once. A second thread types, so that no
  // answer waits for our typing to end before it is seen.
  Expect(calls, kFileEnd);
  for (NodeCall* c : calls) c->timing = true;
  std::thread typist([&calls] {
    for (NodeCall* c : calls) {
      c->keyAt = SteadyClock::now();
      c->line.Type("R");
    }
  });
  auto burst = SteadyClock::now();
  whole = whole && Pump(calls, 60);
  double burstSeconds = Since(burst);
  typist.join();
  std::vector<double> busyTrips;
  for (NodeCall* c : calls) busyTrips.push_back(Seconds(c->firstByteAt - c->keyAt).count() * 1000);
  Expect(calls, kCommandPrompt);
  whole = whole && Pump(calls, 60);

  // All of them are given one span to end; a door still running after it is
  // killed at once.
  for (NodeCall* c : calls) c->line.Type("Q");
  auto endBy = SteadyClock::now() + std::chrono::seconds(20);
  int ended = 0;
  for (NodeCall* c : calls) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(endBy - SteadyClock::now()).count());
    ended += integration::FinishDoor(c->door, std::max(left, 0)).exitCode == 0;
  }
  if (!whole || ended != doors) std::fprintf(stderr, "scale: %d of %d calls went as planned\n", ended, doors);

  std::printf("  (%s: PSS %.0f to %.0f KiB; the display files of %zu KiB each to all callers in %.0f ms)\n",
              many.c_str(), Percentile(pss, 0), Percentile(pss, 1), kScaleMessageBytes / 1024,
              burstSeconds * 1000);
  double idle99 = Percentile(idleTrips, 0.99);
  return {
      {many + " idle at the menu: processor time of all together", "% of a core", share * 100, -1, "", -1,
       "under 1%", whole && share < 0.01},
      {many + " idle: proportional memory (PSS) per door", "KiB", pssMean, -1, "", -1, "under 512 KiB",
       whole && pssMean < 512},
      Reported(many + " idle: a key to the first byte of its answer, p50", "ms", Percentile(idleTrips, 0.5)),
      {many + " idle: a key to the first byte of its answer, p99", "ms", idle99, -1, "", -1, "under 10 ms",
       whole && idle99 < 10},
      Reported(many + " all sent a display file at once: key to first byte, p50", "ms", Percentile(busyTrips, 0.5)),
      Reported(many + " all sent a display file at once: key to first byte, p99", "ms", Percentile(busyTrips, 0.99)),
  };
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  double idleSeconds = std::getenv("IDLE_SECONDS") ? std::atof(std::getenv("IDLE_SECONDS")) : 10.0;
  if (idleSeconds <= 0) idleSeconds = 10.0;

  std::vector<std::string> figures(argv + 1, argv + argc);
  if (figures.empty()) figures = {"idle", "throughput", "hotkey", "startup", "memory", "scale"};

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
    } else if (f == "scale") {
      for (const Row& row : Scale(idleSeconds)) Report(row);
    } else {
      std::fprintf(stderr, "unknown figure %s (idle, throughput, hotkey, startup, memory, scale)\n", f.c_str());
      return 2;
    }
  }
  return 0;
}
