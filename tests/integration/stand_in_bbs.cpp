#include "tests/integration/stand_in_bbs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace integration {

namespace {

using SteadyClock = std::chrono::steady_clock;

const char* CharsetOf(Speaks speaks) { return speaks == Speaks::Utf8 ? "UTF-8" : "CP437"; }

// Converts what has come so far; an unfinished character waits in `pending`
// for the rest of its bytes, and one the other side has no form for becomes
// a question mark, as a BBS's converter would leave it.
std::string Convert(Speaks from, Speaks to, std::string& pending, const char* data, std::size_t size) {
  if (from == to) return std::string(data, size);

  pending.append(data, size);
  iconv_t converter = iconv_open(CharsetOf(to), CharsetOf(from));
  std::string out;
  char* in = pending.data();
  std::size_t inLeft = pending.size();
  while (inLeft > 0) {
    char buffer[4096];
    char* o = buffer;
    std::size_t oLeft = sizeof buffer;
    std::size_t r = iconv(converter, &in, &inLeft, &o, &oLeft);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL) break;
    out += '?';
    ++in;
    --inLeft;
  }
  pending.erase(0, pending.size() - inLeft);
  iconv_close(converter);
  return out;
}

// Descriptor 2 goes to `path`; nothing of the test's past 2 reaches the door.
void ChildDescriptors(const std::string& errorPath) {
  int error = errorPath.empty() ? -1 : open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (error >= 0) dup2(error, 2);
  close_range(3, ~0U, 0);
}

[[noreturn]] void RunDoorProgram(const std::string& directory, std::vector<std::string> args,
                                 std::vector<std::string> env) {
  if (chdir(directory.c_str()) != 0) _exit(127);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

}  // namespace

StandInBbs::StandInBbs(const Node& doorDirectory, const BbsSetup& setup) : door_(doorDirectory), setup_(setup) {}

StandInBbs::~StandInBbs() {
  if (pid_ > 0 && !Exited()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (line_ >= 0) close(line_);
  if (listener_ >= 0) close(listener_);
}

std::string StandInBbs::DropFilePath() const { return door_.Path("nodes/node" + setup_.node + "/door32.sys"); }

std::string StandInBbs::Errors() const { return door_.Read("door" + setup_.node + ".err"); }

std::string StandInBbs::LocalOutput() const { return door_.Read("door" + setup_.node + ".out"); }

bool StandInBbs::Start() {
  door_.Write("nodes/node" + setup_.node + "/door32.sys",
              CrLf({"2", "-1", "38400", "Stand-in BBS 1.0", "17", "JANE doe", "Jd", "100", "60", "1", setup_.node}));

  std::vector<std::string> args = {VEXO_BINARY, "VEXO.CFG", "/D" + DropFilePath()};
  args.insert(args.end(), setup_.switches.begin(), setup_.switches.end());

  std::vector<std::string> env;
  for (const auto& [name, value] : setup_.env) env.push_back(name + "=" + value);
  std::string errors = door_.Path("door" + setup_.node + ".err");

  if (setup_.io == DoorIo::Pty) {
    env.push_back("FOSSIL_COM1=stdio");
    winsize size{24, 80, 0, 0};
    pid_ = forkpty(&line_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      ChildDescriptors(setup_.errorsOnLine ? std::string() : errors);
      RunDoorProgram(door_.dir, args, env);
    }
    lineOpen_ = pid_ > 0;
    return lineOpen_;
  }

  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  env.push_back("FOSSIL_COM1=connect:127.0.0.1:" + std::to_string(ntohs(address.sin_port)));

  std::string output = door_.Path("door" + setup_.node + ".out");
  pid_ = fork();
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDONLY);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out, 1);
    ChildDescriptors(errors);
    RunDoorProgram(door_.dir, args, env);
  }
  if (pid_ < 0) return false;

  // The door calls back, or ends without calling.
  auto deadline = SteadyClock::now() + std::chrono::seconds(10);
  while (line_ < 0 && !Exited() && SteadyClock::now() < deadline) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) line_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  close(listener_);
  listener_ = -1;
  lineOpen_ = line_ >= 0;
  return lineOpen_;
}

bool StandInBbs::Exited() {
  if (!exited_ && pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
  return exited_;
}

void StandInBbs::EndDoor(int signal) {
  if (!Exited()) kill(pid_, signal);
}

void StandInBbs::FromDoor(const char* data, std::size_t size) {
  seen += Convert(setup_.door, setup_.caller, pendingFromDoor_, data, size);
}

// The door's connection closing while the door runs is, to the BBS, the
// door giving up its caller: it ends the door, as it does when the caller
// goes.
void StandInBbs::Pump(int timeoutMilliseconds) {
  if (!lineOpen_) {
    Exited();
    if (timeoutMilliseconds > 0) poll(nullptr, 0, std::min(timeoutMilliseconds, 20));
    return;
  }
  pollfd p{line_, POLLIN, 0};
  if (poll(&p, 1, timeoutMilliseconds) <= 0) return;
  char buffer[65536];
  ssize_t n = read(line_, buffer, sizeof buffer);
  if (n > 0) return FromDoor(buffer, static_cast<std::size_t>(n));
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;

  // A pty reads its end only when the door has let go of it at its exit;
  // a connection the door closes may come long before.
  lineOpen_ = false;
  if (setup_.io == DoorIo::ConnectBack && !Exited()) {
    endedByBbs = true;
    EndDoor(setup_.socketSignal);
  }
}

void StandInBbs::Type(const std::string& bytes) {
  std::string converted = Convert(setup_.caller, setup_.door, pendingFromCaller_, bytes.data(), bytes.size());
  if (lineOpen_) {
    ssize_t w = write(line_, converted.data(), converted.size());
    (void)w;
  }
}

bool StandInBbs::Await(const std::string& text, int timeoutSeconds) {
  auto deadline = SteadyClock::now() + std::chrono::seconds(timeoutSeconds);
  while (seen.find(text, awaitFrom_) == std::string::npos) {
    if (SteadyClock::now() >= deadline || (!lineOpen_ && Exited())) return false;
    Pump(50);
  }
  awaitFrom_ = seen.find(text, awaitFrom_) + text.size();
  return true;
}

void StandInBbs::CallerHangsUp() { EndDoor(setup_.io == DoorIo::Pty ? setup_.ptySignal : setup_.socketSignal); }

int StandInBbs::Finish(int timeoutSeconds) {
  auto deadline = SteadyClock::now() + std::chrono::seconds(timeoutSeconds);
  while (lineOpen_ || !Exited()) {
    if (SteadyClock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      exited_ = true;
      return -SIGKILL;
    }
    Pump(50);
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
}

}  // namespace integration
