// SAVE_DOORS doors (1000) started at the same moment, each a local call in a
// node directory of its own, all saving into one text folder: how many
// saves fail (goal 0), how long a save waits (from "Saving Message ..." to
// "Message Saved." on its screen; p50 and p99), and saves a second over the
// storm. Beside them, in the same run and on the same folder, the disk's
// own rates of the two kinds of fsync a save makes, and the fsyncs one save
// makes in all and while it holds the lock (counted by strace): the goal is
// at least half the saves a second those fsyncs allow, one after another.
//
//   bench_save_storm            SAVE_DOORS=<n> doors, 1000 by default
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace {

using integration::DoorOptions;
using integration::DoorProcess;
using integration::Node;
using SteadyClock = std::chrono::steady_clock;

double Seconds(SteadyClock::time_point a, SteadyClock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

std::string NodeConfig(const std::string& text) {
  return integration::TestConfig({{5, text + "/VEXOMSG.ANS"}, {6, text + "/VEXOMSG.ASC"}, {7, text + "/VEXOMSG.AVT"}});
}

void Report(const std::string& figure, double value, const std::string& unit, double reference,
            const std::string& referenceUnit, double ratio, const std::string& goal, bool met) {
  std::printf("%-62s %12.6g %-6s", figure.c_str(), value, unit.c_str());
  if (reference >= 0) std::printf("  reference %.6g %s", reference, referenceUnit.c_str());
  if (ratio >= 0) std::printf("  ratio %.4g", ratio);
  std::printf("  goal %s: %s\n", goal.c_str(), goal == "reported" ? "-" : met ? "met" : "NOT met");
  std::filesystem::path results = std::filesystem::path(VEXO_BINARY).parent_path() / "bench" / "results.jsonl";
  std::filesystem::create_directories(results.parent_path());
  std::ofstream json(results, std::ios::app);
  auto number = [](double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.6g", v);
    return std::string(b);
  };
  json << "{\"bench\":\"save_storm\",\"figure\":\"" << figure << "\",\"value\":" << number(value) << ",\"unit\":\""
       << unit << "\",\"reference\":" << (reference >= 0 ? number(reference) : "null") << ",\"reference_unit\":\""
       << referenceUnit << "\",\"ratio\":" << (ratio >= 0 ? number(ratio) : "null") << ",\"goal\":\"" << goal
       << "\",\"met\":" << (met ? "true" : "false") << "}\n";
}

// The disk's own rates, each over and over for half a second in the folder,
// of the two kinds of fsync a save makes: of its record (a line written at
// the start of a small file that is emptied again after), which it makes
// holding the lock, and of a new display file of half a KiB, which it makes
// before.
struct DiskFsyncs {
  double record = 0, newFile = 0;
};

DiskFsyncs FsyncsPerSecond(const std::string& dir) {
  DiskFsyncs rates;
  std::string name = dir + "/fsync-probe";
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string record = "begun\nVEXOMSG.ANS.p12345-host.abcdef\tVEXOMSG.ANS\nend\n";
  int n = 0;
  auto start = SteadyClock::now();
  while (Seconds(start, SteadyClock::now()) < 0.5) {
    if (pwrite(fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()) || fsync(fd) != 0 ||
        ftruncate(fd, 0) != 0)
      break;
    ++n;
  }
  rates.record = n / Seconds(start, SteadyClock::now());
  close(fd);
  unlink(name.c_str());

  const std::string text(512, 'x');
  n = 0;
  start = SteadyClock::now();
  while (Seconds(start, SteadyClock::now()) < 0.5) {
    std::string one = name + std::to_string(n);
    fd = open(one.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    unlink(one.c_str());
    if (!ok) break;
    ++n;
  }
  rates.newFile = n / Seconds(start, SteadyClock::now());
  return rates;
}

// One save under strace: its fsyncs in all, and those made while it holds
// the save lock (from the lock file's flock to its close), which are the
// ones the nodes take in turn; -1 without strace.
struct SaveFsyncs {
  int all = -1, underLock = -1, record = -1;  // record: of the lock file itself
};

SaveFsyncs FsyncsOfASave(const std::string& dir, const std::string& text) {
  SaveFsyncs counted;
  if (access("/usr/bin/strace", X_OK) != 0) return counted;
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/VEXO.CFG", std::ios::binary) << NodeConfig(text);
  std::ofstream(dir + "/DORINFO1.DEF", std::ios::binary) << integration::TestDorinfo();
  std::string trace = dir + "/trace";
  DoorOptions o;
  o.directory = dir;
  o.binary = "/usr/bin/strace";
  o.args = {"-f", "-qq", "-e", "trace=openat,flock,close,fsync,fdatasync", "-o", trace, VEXO_BINARY, "VEXO.CFG"};
  o.keys = " Eone to count\r\rYQ";
  integration::RunDoor(o);
  std::ifstream in(trace);
  std::string line, lockFd;
  bool locked = false;
  counted = {0, 0, 0};
  while (std::getline(in, line)) {
    std::size_t equals = line.rfind(" = ");
    std::string result = equals == std::string::npos ? "" : line.substr(equals + 3);
    if (line.find("openat(") != std::string::npos && line.find("VEXOMSG.LCK\"") != std::string::npos) {
      lockFd = result.substr(0, result.find(' '));
    } else if (!lockFd.empty() && line.find("flock(" + lockFd + ", LOCK_EX") != std::string::npos && result == "0") {
      locked = true;
    } else if (!lockFd.empty() && line.find("close(" + lockFd + ")") != std::string::npos) {
      locked = false;
      lockFd.clear();
    } else if (line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos) {
      ++counted.all;
      if (locked) ++counted.underLock;
      if (!lockFd.empty() && line.find("sync(" + lockFd + ")") != std::string::npos) ++counted.record;
    }
  }
  return counted;
}

}  // namespace

int main() {
  const char* env = std::getenv("SAVE_DOORS");
  const int doors = env ? std::max(1, std::atoi(env)) : 1000;
  Node root;
  std::string text = root.Path("text");
  std::filesystem::create_directories(text);
  for (int i = 0; i < doors; ++i) {
    std::string dir = "n" + std::to_string(i);
    root.Write(dir + "/VEXO.CFG", NodeConfig(text));
    root.Write(dir + "/DORINFO1.DEF", integration::TestDorinfo());
  }

  DiskFsyncs disk = FsyncsPerSecond(text);
  SaveFsyncs perSave = FsyncsOfASave(root.Path("counted"), text);

  int gate[2];
  if (pipe(gate) != 0) return 1;
  std::vector<DoorProcess> procs;
  for (int i = 0; i < doors; ++i) {
    DoorOptions o;
    o.directory = root.Path("n" + std::to_string(i));
    o.args = {"VEXO.CFG"};
    o.keys = " Emessage of node " + std::to_string(i) + "\r\r";
    o.gateFd = gate[0];
    procs.push_back(integration::StartDoor(o));
    fcntl(procs.back().outFd, F_SETFL, O_NONBLOCK);
  }
  std::string go(static_cast<std::size_t>(doors), 'g');
  auto start = SteadyClock::now();
  if (write(gate[1], go.data(), go.size()) != static_cast<ssize_t>(go.size())) return 1;
  close(gate[0]);
  close(gate[1]);

  // Every door at the save question first, so that the start-ups are over
  // and all press Yes at one moment.
  auto readSome = [&](std::size_t i, std::vector<char>& buffer) {
    ssize_t got = read(procs[i].outFd, buffer.data(), buffer.size());
    if (got > 0) procs[i].output.append(buffer.data(), static_cast<std::size_t>(got));
    return got;
  };
  std::vector<char> buffer(65536);
  std::size_t asked = 0;
  std::vector<bool> atQuestion(procs.size());
  while (asked < procs.size() && Seconds(start, SteadyClock::now()) < 300) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < procs.size(); ++i)
      if (!atQuestion[i]) fds.push_back({procs[i].outFd, POLLIN, 0}), which.push_back(i);
    if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      std::size_t i = which[k];
      if (readSome(i, buffer) <= 0 || procs[i].output.find("Save this message") != std::string::npos)
        atQuestion[i] = true, ++asked;
    }
  }
  start = SteadyClock::now();
  for (DoorProcess& p : procs)
    if (write(p.inFd, "YQ", 2) != 2) std::fprintf(stderr, "a door took no key\n");

  // Each door's screen, read as it comes, with the moments of the two texts.
  std::vector<SteadyClock::time_point> saving(procs.size()), saved(procs.size());
  std::vector<bool> open(procs.size(), true), seenSaving(procs.size()), seenSaved(procs.size());
  std::size_t left = procs.size();
  while (left > 0 && Seconds(start, SteadyClock::now()) < 600) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < procs.size(); ++i)
      if (open[i]) fds.push_back({procs[i].outFd, POLLIN, 0}), which.push_back(i);
    if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
    auto now = SteadyClock::now();
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      std::size_t i = which[k];
      ssize_t got = read(procs[i].outFd, buffer.data(), buffer.size());
      if (got <= 0) {
        open[i] = false;
        --left;
        continue;
      }
      procs[i].output.append(buffer.data(), static_cast<std::size_t>(got));
      if (!seenSaving[i] && procs[i].output.find("Saving Message ...") != std::string::npos)
        seenSaving[i] = true, saving[i] = now;
      if (!seenSaved[i] && procs[i].output.find("Message Saved.") != std::string::npos)
        seenSaved[i] = true, saved[i] = now;
    }
  }

  int failed = 0;
  std::vector<double> waits;
  SteadyClock::time_point first = SteadyClock::time_point::max(), last = start;
  for (std::size_t i = 0; i < procs.size(); ++i) {
    integration::DoorRun run = integration::FinishDoor(procs[i], 60);
    if (run.exitCode != 0 || !seenSaved[i]) {
      ++failed;
      continue;
    }
    waits.push_back(Seconds(saving[i], saved[i]) * 1000);
    first = std::min(first, saving[i]);
    last = std::max(last, saved[i]);
  }
  // While a save waits behind another the lock is the only thing that
  // holds it up: saves finished in those stretches over their length is the
  // rate the lock lets through, whatever the start-ups' own pace.
  std::vector<std::pair<SteadyClock::time_point, int>> events;
  for (std::size_t i = 0; i < procs.size(); ++i)
    if (seenSaved[i]) events.emplace_back(saving[i], +1), events.emplace_back(saved[i], -1);
  std::sort(events.begin(), events.end());
  int inSave = 0, busySaves = 0;
  double busySeconds = 0;
  for (std::size_t e = 0; e < events.size(); ++e) {
    if (inSave >= 2 && e > 0) busySeconds += Seconds(events[e - 1].first, events[e].first);
    if (events[e].second < 0 && inSave >= 2) ++busySaves;
    inSave += events[e].second;
  }
  double busyRate = busySeconds > 0 ? busySaves / busySeconds : 0;
  std::sort(waits.begin(), waits.end());
  auto pct = [&](double p) { return waits.empty() ? 0 : waits[std::min(waits.size() - 1, static_cast<std::size_t>(p * waits.size()))]; };
  double rate = waits.empty() ? 0 : waits.size() / std::max(1e-3, Seconds(first, last));
  // A save's fsyncs one after another, each at the disk's rate of its kind;
  // and those it makes holding the lock, which the nodes make in turn.
  auto costOf = [&](int records, int newFiles) { return records / disk.record + newFiles / disk.newFile; };
  bool rates = disk.record > 0 && disk.newFile > 0;
  double allowed = rates && perSave.all > 0 ? 1 / costOf(perSave.record, perSave.all - perSave.record) : -1;
  double inTurn =
      rates && perSave.underLock > 0 ? 1 / costOf(perSave.record, perSave.underLock - perSave.record) : -1;

  std::string n = std::to_string(doors);
  Report(n + " doors saving at once: failed saves", failed, "", -1, "", -1, "0", failed == 0);
  Report(n + " doors saving at once: the save's wait, p50", pct(0.50), "ms", -1, "", -1, "reported", true);
  Report(n + " doors saving at once: the save's wait, p99", pct(0.99), "ms", -1, "", -1, "reported", true);
  Report("the disk's fsyncs a second of a record (same run, same folder)", disk.record, "/s", -1, "", -1,
         "reported", true);
  Report("the disk's fsyncs a second of a new file (same run, same folder)", disk.newFile, "/s", -1, "", -1,
         "reported", true);
  Report("fsyncs one save makes (strace)", perSave.all, "", -1, "", -1, "reported", true);
  Report("fsyncs one save makes while it holds the save lock (strace)", perSave.underLock, "", -1, "", -1,
         "reported", true);
  Report(n + " doors saving at once: saves a second, first to last", rate, "/s", -1, "", -1, "reported", true);
  Report(n + " doors saving at once: saves a second while others wait", busyRate, "/s", allowed,
         "/s the fsyncs allow", allowed > 0 ? busyRate / allowed : -1, "ratio at least 0.5",
         allowed > 0 && busyRate >= 0.5 * allowed);
  Report(n + " doors saving at once: the same against the fsyncs under the lock", busyRate, "/s", inTurn,
         "/s those fsyncs allow", inTurn > 0 ? busyRate / inTurn : -1, "reported", true);
  return 0;
}
