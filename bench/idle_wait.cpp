// What a door costs while a caller thinks: the key wait on the real Linux
// services, with standard input a pipe that stays open and empty, measured in
// processor time against wall time. Once the way the door waits (a clock tick
// and a yield per pass, through GetKey itself) and once the same loop without
// the yield, for comparison. The goal is under 0.1% of one core with the yield.
// The floor is what the machine charges for the wake-ups alone: a bare poll
// of the empty pipe with a 50 ms bound, nothing else done.
//
// Then the built door itself at its menu, with a caller on a socketpair who
// says nothing: how often it wakes, counted as the context switches of its
// process (each sleep and each preemption is one) over WAKE_SECONDS. The goal
// is at most one a minute, at the minute boundary.
//
//   bench_idle_wait [seconds]     (10 by default)
//   WAKE_SECONDS=<s>              60 by default
//
// One line per figure on standard output, and one JSON line appended to
// <build>/bench/results.jsonl.
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/bench_node.h"
#include "kit/bbs/door_context.h"
#include "kit/io/call_clock.h"
#include "kit/io/input.h"
#include "platform/keyboard/keyboard.h"
#include "platform/services_linux.h"
#include "tests/integration/door_runner.h"

namespace {

constexpr double kGoalShare = 0.001;
constexpr double kGoalWakeupsPerMinute = 1;

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A caller who has not answered: no time limit or idle limit runs out while
// we measure.
void PatientCaller() {
  kit::ApplyStartupValues(kit::Kit);
  kit::Kit.MinutesLeft = 30000;
  kit::Kit.InactivityLimit = 0;
  kit::Clock = kit::ClockState{};
}

struct Figure {
  double cpu = 0, wall = 0;
  double Share() const { return wall > 0 ? cpu / wall : 0; }
};

// The door's own wait; a key typed into the pipe after the interval ends it.
Figure WaitWithYield(int writeEnd, double seconds) {
  PatientCaller();
  std::thread typist([writeEnd, seconds] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    char key = 'x';
    if (write(writeEnd, &key, 1) != 1) std::perror("write");
  });

  auto start = std::chrono::steady_clock::now();
  double cpuStart = ProcessSeconds();
  kit::GetKey();
  Figure f{ProcessSeconds() - cpuStart,
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};

  typist.join();
  return f;
}

// The same passes of clock ticks without giving the processor away.
Figure WaitWithoutYield(double seconds) {
  PatientCaller();
  auto start = std::chrono::steady_clock::now();
  auto end = start + std::chrono::duration<double>(seconds);
  double cpuStart = ProcessSeconds();

  while (std::chrono::steady_clock::now() < end) {
    kit::Kit.WaitingForKey = true;
    kit::ClockTick();
    kit::Kit.WaitingForKey = false;
    if (platform::KeyPressed()) break;
  }

  return {ProcessSeconds() - cpuStart,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

Figure BareWakeups(int readEnd, double seconds) {
  auto start = std::chrono::steady_clock::now();
  auto end = start + std::chrono::duration<double>(seconds);
  double cpuStart = ProcessSeconds();

  while (std::chrono::steady_clock::now() < end) {
    pollfd wait{readEnd, POLLIN, 0};
    poll(&wait, 1, 50);
  }

  return {ProcessSeconds() - cpuStart,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

long ContextSwitches(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long total = 0;
  while (std::getline(status, line)) {
    if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}

struct Wakeups {
  long switches = 0;
  double wall = 0;
  double PerMinute() const { return wall > 0 ? switches * 60.0 / wall : 0; }
};

Wakeups DoorAtTheMenu(double seconds) {
  integration::Node node;
  bench::WriteNode(node, bench::Port::kRemote, 0, 600);
  integration::CallerLine caller;
  integration::DoorOptions o = integration::RemoteCall(node, caller);
  integration::DoorProcess door = integration::StartDoor(o);
  Wakeups w;
  if (integration::AwaitCaller(door, caller, "Press any key to Continue")) {
    caller.Type("\r");
    if (integration::AwaitCaller(door, caller, "Select a Command: ")) {
      // The menu has gone out; what follows is the wait alone.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      long before = ContextSwitches(door.pid);
      auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      w.switches = ContextSwitches(door.pid) - before;
      w.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  caller.Type("Q");
  integration::FinishDoor(door, 10);
  return w;
}

std::filesystem::path ResultsFile() {
  return std::filesystem::path(VEXO_BINARY).parent_path() / "bench" / "results.jsonl";
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (seconds <= 0) seconds = 10.0;

  // Standard input: a pipe nobody writes to yet. Standard output: out of the
  // console's way, so the figures go to the stream we keep.
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    std::perror("pipe");
    return 1;
  }
  dup2(pipeEnds[0], 0);
  int report = dup(1);
  int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 1);
  FILE* out = fdopen(report, "w");

  platform::Install(platform::LinuxServices());

  Figure yielding = WaitWithYield(pipeEnds[1], seconds);
  Figure spinning = WaitWithoutYield(seconds);
  Figure floor = BareWakeups(pipeEnds[0], seconds);
  const char* wakeSetting = std::getenv("WAKE_SECONDS");
  double wakeSeconds = wakeSetting && std::atof(wakeSetting) > 0 ? std::atof(wakeSetting) : 60.0;
  Wakeups wakeups = DoorAtTheMenu(wakeSeconds);
  bool wakeupsMet = wakeups.wall > 0 && wakeups.PerMinute() <= kGoalWakeupsPerMinute;

  std::fprintf(out, "idle wait, seconds of wall time: %.3f\n", yielding.wall);
  std::fprintf(out, "processor seconds with the yield: %.6f\n", yielding.cpu);
  std::fprintf(out, "share of one core with the yield: %.5f%%\n", yielding.Share() * 100);
  std::fprintf(out, "processor seconds without the yield: %.6f\n", spinning.cpu);
  std::fprintf(out, "share of one core without the yield: %.2f%%\n", spinning.Share() * 100);
  std::fprintf(out, "share of one core for the bare 50 ms wake-ups: %.5f%%\n", floor.Share() * 100);
  std::fprintf(out, "goal, under %.1f%% with the yield: %s\n", kGoalShare * 100,
               yielding.Share() < kGoalShare ? "met" : "NOT met");
  std::fprintf(out, "the door at its menu, socket caller: %ld context switches in %.1f s, %.2f a minute\n",
               wakeups.switches, wakeups.wall, wakeups.PerMinute());
  std::fprintf(out, "goal, at most %.0f a minute: %s\n", kGoalWakeupsPerMinute, wakeupsMet ? "met" : "NOT met");
  std::fflush(out);

  std::filesystem::path results = ResultsFile();
  std::error_code ec;
  std::filesystem::create_directories(results.parent_path(), ec);
  std::ofstream json(results, std::ios::app);
  json << "{\"bench\":\"idle_wait\",\"wall_seconds\":" << yielding.wall
       << ",\"cpu_seconds_yield\":" << yielding.cpu << ",\"cpu_share_yield\":" << yielding.Share()
       << ",\"cpu_seconds_spin\":" << spinning.cpu << ",\"cpu_share_spin\":" << spinning.Share()
       << ",\"cpu_share_bare_wakeups\":" << floor.Share() << ",\"goal_share\":" << kGoalShare
       << ",\"met\":" << (yielding.Share() < kGoalShare ? "true" : "false") << ",\"wake_seconds\":" << wakeups.wall
       << ",\"wake_switches\":" << wakeups.switches << ",\"wakeups_per_minute\":" << wakeups.PerMinute()
       << ",\"wakeups_met\":" << (wakeupsMet ? "true" : "false") << "}\n";

  return 0;
}
