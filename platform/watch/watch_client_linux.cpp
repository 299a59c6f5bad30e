// The watcher's system on Linux. The socket is reached by its name alone,
// relative to the door directory the watcher has entered, which a long
// directory path would not leave room for.
#include "platform/watch/watch_client_linux.h"

#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console/sysop_terminal_linux.h"
#include "platform/environment_linux.h"
#include "platform/runtime_linux.h"
#include "platform/wait_linux.h"

namespace platform {

namespace {

std::string UserName(uid_t uid) {
  std::string name = std::to_string(uid);
  if (const passwd* user = ::getpwuid(uid)) name = std::string(user->pw_name) + " (" + name + ")";
  return name;
}

bool Trusted(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

class LinuxDoorConnection : public DoorConnection, public WaitSource {
 public:
  LinuxDoorConnection(int fd, std::string name) : fd_(fd), name_(std::move(name)) { AddWaitSource(*this); }
  ~LinuxDoorConnection() override {
    RemoveWaitSource(*this);
    ::close(fd_);
  }

  std::string Distrust() override {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
      return "cannot tell who answers on " + name_ + ": " + std::strerror(errno);
    if (!Trusted(peer.uid))
      return name_ + " is answered by a process of user " + UserName(peer.uid) + ", not by you or root";
    struct stat file;
    if (::lstat(name_.c_str(), &file) != 0) return "cannot look at " + name_ + ": " + std::strerror(errno);
    if (!S_ISSOCK(file.st_mode)) return name_ + " is no socket";
    if (!Trusted(file.st_uid)) return name_ + " belongs to user " + UserName(file.st_uid) + ", not to you or root";
    return {};
  }

  bool Receive(std::string& in) override {
    if (!readable_) return true;
    readable_ = false;
    char bytes[16384];
    ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    in.append(bytes, static_cast<std::size_t>(n));
    return true;
  }

  void Send(std::string_view bytes) override {
    (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  void AddWaits(WaitSet& set) const override { set.Watch(fd_, POLLIN); }
  void Woken(std::span<const pollfd> ready) override { readable_ = !ready.empty() && ready[0].revents != 0; }

 private:
  int fd_;
  std::string name_;
  bool readable_ = false;
};

class LinuxClient : public WatchClient {
 public:
  bool IsDirectory(std::string_view path) override {
    struct stat s;
    return ::stat(std::string(path).c_str(), &s) == 0 && S_ISDIR(s.st_mode);
  }

  std::string EnterDirectory(std::string_view path) override {
    if (::chdir(std::string(path).c_str()) == 0) return {};
    return std::strerror(errno);
  }

  std::vector<std::string> NamesHere() override {
    std::vector<std::string> names;
    DIR* dir = ::opendir(".");
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
  }

  Reach Connect(std::string_view name, std::unique_ptr<DoorConnection>& connection) override {
    connection.reset();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Denial(errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path(name);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      int error = errno;
      ::close(fd);
      return Denial(error);
    }
    connection = std::make_unique<LinuxDoorConnection>(fd, path);
    return Reach::Connected;
  }

  std::string DeniedWords() override { return std::strerror(EACCES); }

  std::unique_ptr<SysopTerminal> TakeTerminal() override { return TakeSysopTerminal(); }

  bool Wait(int milliseconds) override { return WaitForEvents(milliseconds); }

  void Say(std::string_view line) override { LinuxEnvironmentService().SysopNote(line); }
  void CatchSignals() override { InstallSignals(); }

 private:
  static Reach Denial(int error) { return error == EACCES || error == EPERM ? Reach::Denied : Reach::NoDoor; }
};

}  // namespace

WatchClient& LinuxWatchClient() {
  static LinuxClient client;
  return client;
}

}  // namespace platform
