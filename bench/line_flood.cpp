// What a hostile telnet caller can make the built door use: at the menu, the
// caller floods it with option negotiation (a refused option asked for over
// and over, a terminal type offered over and over, binary mode switched on
// and off in turn) and never reads. Measured: the door's resident memory,
// sampled every 20 ms (the peak) and its processor time over the flood.
// The goal is under 8 MiB resident.
//
//   bench_line_flood [seconds]     (10 by default)
//
// One line per figure on standard output, and one JSON line appended to
// <build>/bench/results.jsonl.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_node.h"
#include "tests/integration/door_runner.h"

namespace {

constexpr long kGoalKib = 8 * 1024;

// User and system time of the process so far.
double ProcessorSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (seconds <= 0) seconds = 10.0;

  integration::Node node;
  bench::WriteNode(node, bench::Port::kRemote, 0, 600);
  integration::CallerLine caller;
  integration::DoorOptions o = integration::RemoteCall(node, caller, "telnet");
  integration::DoorProcess door = integration::StartDoor(o);
  if (!integration::AwaitCaller(door, caller, "Press any key to Continue")) return 1;
  caller.Type("\r");
  if (!integration::AwaitCaller(door, caller, "Select a Command: ")) return 1;

  std::string pattern;
  const std::string one = {'\xff', '\xfd', 99, '\xff', '\xfb', 24, '\xff', '\xfb', 0, '\xff', '\xfc', 0};
  while (pattern.size() < 60000) pattern += one;

  std::size_t written = 0;
  long peak = 0;
  double cpuStart = ProcessorSeconds(door.pid);
  auto start = std::chrono::steady_clock::now();
  auto end = start + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::size_t at = written % one.size();
    ssize_t n = send(caller.fd, pattern.data() + at, pattern.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) written += static_cast<std::size_t>(n);
    peak = std::max(peak, integration::ResidentKib(door.pid));
    integration::ReadAvailable(door);
    pollfd p{caller.fd, POLLOUT, 0};
    poll(&p, 1, 20);
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = ProcessorSeconds(door.pid) - cpuStart;
  caller.Drop();
  integration::FinishDoor(door, 10);

  bool met = peak > 0 && peak < kGoalKib;
  std::printf("negotiation flood never read, %.1f s: %zu bytes taken from the caller\n", wall, written);
  std::printf("peak resident memory: %.2f MiB\n", peak / 1024.0);
  std::printf("processor time: %.3f s (%.2f%% of one core)\n", cpu, wall > 0 ? cpu / wall * 100 : 0);
  std::printf("goal, under %ld MiB resident: %s\n", kGoalKib / 1024, met ? "met" : "NOT met");

  std::filesystem::path results = std::filesystem::path(VEXO_BINARY).parent_path() / "bench" / "results.jsonl";
  std::error_code ec;
  std::filesystem::create_directories(results.parent_path(), ec);
  std::ofstream json(results, std::ios::app);
  json << "{\"bench\":\"line_flood\",\"wall_seconds\":" << wall << ",\"bytes\":" << written
       << ",\"peak_rss_kib\":" << peak << ",\"cpu_seconds\":" << cpu << ",\"goal_kib\":" << kGoalKib
       << ",\"met\":" << (met ? "true" : "false") << "}\n";
  return 0;
}
