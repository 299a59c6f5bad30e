#include "tests/integration/door_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace integration {

DoorProcess StartDoor(const DoorOptions& options) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (options.callerFd >= 0) {
      dup2(options.callerFd, 3);
    }
    for (int fd = 4; fd < 256; ++fd) close(fd);
    if (options.callerFd != 3 && options.callerFd >= 0) {
    } else if (options.callerFd < 0) {
      close(3);
    }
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
  close(out[1]);
  DoorProcess p;
  p.pid = pid;
  p.outFd = out[0];
  p.inFd = in[1];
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
  close(p.outFd);
  if (p.inFd >= 0) close(p.inFd);
  int status = 0;
  waitpid(p.pid, &status, 0);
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

std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

}  // namespace integration
