#include "tests/integration/door_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <sstream>

namespace integration {

namespace {

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

DoorProcess StartDoor(const DoorOptions& options) {
  int in[2], out[2];
  int master = -1, slave = -1;
  char slaveName[256] = "";
  termios mode{};
  if (options.terminal) {
    winsize size{25, 80, 0, 0};
    if (openpty(&master, &slave, slaveName, nullptr, &size) != 0) return {};
    tcgetattr(slave, &mode);
    in[0] = out[1] = slave;
    in[1] = master;
    out[0] = dup(master);
  } else if (pipe(in) != 0 || pipe(out) != 0) {
    return {};
  }
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    if (options.gateFd >= 0) {
      char byte;
      ssize_t r = read(options.gateFd, &byte, 1);
      (void)r;
    }
    if (options.fileSizeLimit > 0) {
      rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (!options.errorFile.empty()) {
      int err = open(options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, 2);
    }
    if (options.callerFd >= 0) {
      dup2(options.callerFd, 3);
    }
    // Nothing else of ours: a door that held another's line open would keep
    // that caller's carrier up after he hung up.
    close_range(options.callerFd >= 0 ? 4 : 3, ~0U, 0);
    if (chdir(options.directory.c_str()) != 0) _exit(127);
    for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    std::string binary = options.binary.empty() ? std::string(VEXO_BINARY) : options.binary;
    argv.push_back(binary.data());
    std::vector<std::string> args = options.args;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  if (!options.terminal) close(out[1]);
  DoorProcess p;
  p.pid = pid;
  p.outFd = out[0];
  p.inFd = in[1];
  if (options.terminal) {
    p.terminalName = slaveName;
    p.terminalMode = mode;
  }
  if (!options.keys.empty()) {
    ssize_t w = write(p.inFd, options.keys.data(), options.keys.size());
    (void)w;
  }
  return p;
}

bool ReadUntil(DoorProcess& p, const std::string& text, int timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buffer[65536];
  while (p.output.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd pfd{p.outFd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 200))) <= 0) continue;
    ssize_t r = read(p.outFd, buffer, sizeof buffer);
    if (r <= 0) return false;
    p.output.append(buffer, static_cast<std::size_t>(r));
  }
  return true;
}

bool ReadAvailable(DoorProcess& p) {
  char buffer[65536];
  for (;;) {
    pollfd pfd{p.outFd, POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0) return true;
    ssize_t r = read(p.outFd, buffer, sizeof buffer);
    if (r <= 0) return false;
    p.output.append(buffer, static_cast<std::size_t>(r));
  }
}

void SendKeys(DoorProcess& p, const std::string& keys) {
  ssize_t w = write(p.inFd, keys.data(), keys.size());
  (void)w;
}

DoorRun FinishDoor(DoorProcess& p, int timeoutSeconds) {
  DoorRun run;
  run.output = p.output;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      run.timedOut = true;
      kill(p.pid, SIGKILL);
      break;
    }
    pollfd pfd{p.outFd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 200))) <= 0) continue;
    ssize_t r = read(p.outFd, buffer, sizeof buffer);
    if (r <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(r));
  }
  if (!p.terminalName.empty()) {
    // The door has let go of the terminal; its settings live on while the
    // master is open.
    int slave = open(p.terminalName.c_str(), O_RDWR | O_NOCTTY);
    termios after{};
    run.terminalRestored = slave >= 0 && tcgetattr(slave, &after) == 0 && SameMode(after, p.terminalMode);
    if (slave >= 0) close(slave);
  }
  close(p.outFd);
  if (p.inFd >= 0) close(p.inFd);
  int status = 0;
  rusage usage{};
  wait4(p.pid, &status, 0, &usage);
  run.maxResidentKiB = usage.ru_maxrss;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return run;
}

DoorRun RunDoor(const DoorOptions& options) {
  DoorProcess p = StartDoor(options);
  return FinishDoor(p, options.timeoutSeconds);
}

Node::Node() {
  char tmpl[] = "/tmp/vexo-node-XXXXXX";
  dir = mkdtemp(tmpl);
}

Node::~Node() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void Node::Write(const std::string& name, const std::string& bytes) const {
  std::filesystem::path path = std::filesystem::path(dir) / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Node::Read(const std::string& name) const {
  std::ifstream in(std::filesystem::path(dir) / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Node::Exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::path(dir) / name);
}

CallerLine::CallerLine() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
  doorEnd = pair[0];
  fd = pair[1];
}

CallerLine::~CallerLine() {
  if (fd >= 0) close(fd);
  if (doorEnd >= 0) close(doorEnd);
}

void CallerLine::Type(const std::string& bytes) const {
  ssize_t w = write(fd, bytes.data(), bytes.size());
  (void)w;
}

void CallerLine::Drop() {
  if (fd >= 0) close(fd);
  fd = -1;
  ended = true;
}

bool AwaitCaller(DoorProcess& p, CallerLine& caller, const std::string& text, int timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buffer[65536];
  bool doorOpen = true;
  // Only what came since the last look can complete the text: a look through
  // all of a long display file at every read would make this caller the
  // slow end of the line.
  std::size_t from = 0;
  while (caller.seen.find(text, from) == std::string::npos && !caller.ended) {
    from = caller.seen.size() >= text.size() ? caller.seen.size() - text.size() + 1 : 0;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd pfd[2] = {{caller.fd, POLLIN, 0}, {doorOpen ? p.outFd : -1, POLLIN, 0}};
    if (poll(pfd, 2, static_cast<int>(std::min<long long>(left, 200))) <= 0) continue;
    if (pfd[1].revents) doorOpen = ReadAvailable(p);
    if (pfd[0].revents) {
      ssize_t n = read(caller.fd, buffer, sizeof buffer);
      if (n <= 0) {
        caller.ended = true;
        break;
      }
      caller.seen.append(buffer, static_cast<std::size_t>(n));
    }
  }
  return caller.seen.find(text, from) != std::string::npos;
}

std::string FaketimeLibrary() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1"})
    if (access(path, R_OK) == 0) return path;
  return {};
}

std::map<std::string, std::string> FakeClockEnv(const std::string& rcFile) {
  // A sanitized door must not refuse the preload for coming first.
  const char* asan = getenv("ASAN_OPTIONS");
  std::string asanOptions = asan ? std::string(asan) + ":" : std::string();
  return {{"LD_PRELOAD", FaketimeLibrary()},
          {"FAKETIME_TIMESTAMP_FILE", rcFile},
          {"FAKETIME_NO_CACHE", "1"},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
          {"ASAN_OPTIONS", asanOptions + "verify_asan_link_order=0"}};
}

// libfaketime rereads the file at every clock call the door makes: rewritten
// in place, it can be caught empty or half written, so the new setting is
// written beside it and renamed over it in one step.
void SetFakeClock(DoorProcess& p, const std::string& rcFile, const std::string& setting) {
  const std::string next = rcFile + ".next";
  { std::ofstream(next) << setting << "\n"; }
  std::filesystem::rename(next, rcFile);
  SendKeys(p, "\x1b[99~");
}

DoorOptions LocalCall(const Node& node, const std::vector<std::string>& switches, const std::string& keys) {
  DoorOptions o;
  o.directory = node.dir;
  o.args = {"VEXO.CFG"};
  o.args.insert(o.args.end(), switches.begin(), switches.end());
  o.keys = keys;
  return o;
}

DoorOptions RemoteCall(const Node& node, const CallerLine& caller, const std::string& kind,
                       std::vector<std::string> args) {
  DoorOptions o;
  o.directory = node.dir;
  o.args = std::move(args);
  o.env["FOSSIL_COM1"] = kind + ":3";
  o.callerFd = caller.doorEnd;
  return o;
}

bool Have(const char* tool) {
  std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

long ResidentKib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::vector<std::string> TestConfigLines(const std::map<int, std::string>& changes) {
  std::vector<std::string> lines = {"Test Sysop", "The Test BBS", "0", ".", "MSG.ANS", "MSG.ASC", "MSG.AVT",
                                    "1", "the footer text", "5", "10", "11", "14", "15", "15", "1", "9", "1",
                                    "10", "14"};
  for (const auto& [number, text] : changes) lines.at(number - 1) = text;
  return lines;
}

std::string TestConfig(const std::map<int, std::string>& changes) { return CrLf(TestConfigLines(changes)); }

std::vector<std::string> TestDorinfoLines(const std::map<int, std::string>& changes) {
  std::vector<std::string> lines = {"THE TEST BBS", "Test",   "Sysop",       "COM0", "38400 BAUD,N,8,1", " 0",
                                    "JOHN",         "SMITH",  "Springfield", "1",    "100",              "100"};
  for (const auto& [number, text] : changes) lines.at(number - 1) = text;
  return lines;
}

std::string TestDorinfo(const std::map<int, std::string>& changes) { return CrLf(TestDorinfoLines(changes)); }

std::string MessageLine(const std::string& file) {
  std::size_t at = 0;
  for (int line = 0; line < 7 && at != std::string::npos; ++line) {
    at = file.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  if (at == std::string::npos) return "(no message line)";
  return file.substr(at, file.find("\r\n", at) - at);
}

}  // namespace integration
