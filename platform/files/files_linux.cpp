// DOS file services on POSIX. Errors come back as DOS error numbers, the ones
// a door's fault report and exit codes speak of.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files/dos_path.h"
#include "platform/files/dos_path_linux.h"
#include "platform/files/file_errors_linux.h"
#include "platform/files/files.h"
#include "platform/files/files_linux.h"
#include "platform/files/symlinks_linux.h"
#include "platform/io_step_linux.h"
#include "platform/runtime.h"

namespace platform {

using namespace linux_files;

namespace {

std::string Directory(const std::string& native) {
  std::string::size_type slash = native.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : native.substr(0, slash);
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The mode a file created now gets.
mode_t NewFileMode() { return 0666 & ~CurrentUmask(); }

// Whoever may open a lock file may hold it, and with it every node's saves:
// the nodes' group or the door's user alone, never everyone.
mode_t LockFileMode() { return (CurrentUmask() & 060) == 060 ? 0600 : 0660; }

constexpr const char* kRefusedLink = "is a symbolic link of another user: not followed";

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// A file open for reading is read this much at a time, whatever the reads ask
// for: a display file's 4 KiB reads would otherwise cost a system call each,
// as much as sending those bytes to the caller.
constexpr std::size_t kReadAhead = 64 * 1024;

struct ReadAhead {
  std::vector<char> bytes;
  std::size_t at = 0, filled = 0;
};

// Reads until n bytes or the end of the file; false on a read error.
bool ReadFully(int fd, char* buffer, std::size_t n, std::size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = Retried([&] { return ::read(fd, buffer + got, n - got); });
    // Replaced or erased by another host: what was read is what there is.
    if (r < 0 && (errno == ESTALE || errno == ENOENT)) break;
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

class LinuxFiles : public Files {
 public:
  int Open(std::string_view dosPath, OpenMode mode, FileHandle& handle) override {
    handle = -1;
    if (dosPath.empty()) return Fail(std::string(), kFileNotFound, "no file named");
    std::string native = NativePath(dosPath);
    std::string resolved, refused;
    if (!Resolve(native, resolved, refused)) {
      if (!refused.empty()) return Fail(native, kAccessDenied, kRefusedLink);
      return Fail(native, kAccessDenied, std::strerror(errno));
    }
    // Every link on the way is resolved already: one put in the file's place
    // since then is refused, not followed.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
    mode_t made = 0666;
    switch (mode) {
      case OpenMode::Read: flags |= O_RDONLY; break;
      case OpenMode::Rewrite: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
      case OpenMode::Append: flags |= O_WRONLY | O_APPEND; break;
      case OpenMode::CreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL; break;
      case OpenMode::LockFile:
        flags |= O_RDWR | O_CREAT;
        made = LockFileMode();
        break;
    }
    bool created = false;
    int fd = -1;
    if (mode == OpenMode::LockFile) {
      fd = ::open(resolved.c_str(), flags | O_EXCL, made);
      created = fd >= 0;
      if (fd < 0 && errno == EEXIST) fd = ::open(resolved.c_str(), flags & ~O_CREAT);
    } else {
      fd = ::open(resolved.c_str(), flags, made);
    }
    struct stat st;
    if (fd < 0) {
      int err = errno;
      // A FIFO that nobody reads refuses a writer that will not wait.
      if ((err == ENXIO || err == EISDIR || err == EEXIST) && ::lstat(resolved.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return Fail(native, kAccessDenied, "is a symbolic link: not followed");
        if (!S_ISREG(st.st_mode)) return Fail(native, kAccessDenied, NotAFile(st.st_mode));
      }
      if (err == ELOOP) return Fail(native, kAccessDenied, "is a symbolic link: not followed");
      // A lock file that cannot be made: the directory is what the sysop mends.
      if (err == EACCES && mode == OpenMode::LockFile && ::lstat(resolved.c_str(), &st) != 0) {
        char* where = ::realpath(Directory(resolved).c_str(), nullptr);
        std::string dir = where ? where : Directory(resolved);
        std::free(where);
        return Fail(dir, kAccessDenied, std::strerror(err));
      }
      return Fail(native, OpenError(err, resolved), std::strerror(err));
    }
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      return Fail(native, kAccessDenied, std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return Fail(native, kAccessDenied, NotAFile(st.st_mode));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The nodes' group gets its share whatever the umask says.
    if (created) ::fchmod(fd, made);
    handle = fd;
    Opened(fd, native);
    if (mode == OpenMode::Read) ahead_[fd] = ReadAhead{};
    return Done();
  }

  // A file grown after its end was reached gives its new bytes: every read
  // that finds the read-ahead empty asks the file again.
  int Read(FileHandle handle, char* buffer, std::size_t n, std::size_t& got) override {
    got = 0;
    if (handle < 0) return kFileNotOpen;
    auto found = ahead_.find(handle);
    if (found == ahead_.end()) return ReadFully(handle, buffer, n, got) ? Done() : ReadFailed(handle);

    ReadAhead& ahead = found->second;
    while (got < n) {
      if (ahead.at == ahead.filled) {
        if (n - got >= kReadAhead) {
          std::size_t direct = 0;
          bool read = ReadFully(handle, buffer + got, n - got, direct);
          got += direct;
          return read ? Done() : ReadFailed(handle);
        }
        ahead.bytes.resize(kReadAhead);
        ahead.at = 0;
        if (!ReadFully(handle, ahead.bytes.data(), kReadAhead, ahead.filled)) return ReadFailed(handle);
        if (ahead.filled == 0) break;
      }
      std::size_t part = std::min(n - got, ahead.filled - ahead.at);
      std::memcpy(buffer + got, ahead.bytes.data() + ahead.at, part);
      ahead.at += part;
      got += part;
    }
    return Done();
  }

  int Write(FileHandle handle, const char* data, std::size_t n) override {
    if (handle < 0) return kFileNotOpen;
    std::size_t done = 0;
    while (done < n) {
      ssize_t w = Retried([&] { return ::write(handle, data + done, n - done); });
      if (w < 0) return Fail(NameOf(handle), WriteError(errno), std::strerror(errno));
      if (w == 0) return Fail(NameOf(handle), kDiskWriteError, "nothing written");
      done += static_cast<std::size_t>(w);
    }
    return Done();
  }

  int Sync(FileHandle handle) override {
    if (handle < 0) return kFileNotOpen;
    if (::fsync(handle) == 0 || errno == EINVAL) return Done();
    return Fail(NameOf(handle), kDiskWriteError, std::strerror(errno));
  }

  int Close(FileHandle handle) override {
    if (handle < 0) return kFileNotOpen;
    bool reading = ahead_.erase(handle) > 0;
    std::string name = NameOf(handle);
    names_.erase(handle);
    if (::close(handle) == 0) return Done();
    // A file only read loses nothing when its close finds it replaced.
    if (reading && (errno == ESTALE || errno == ENOENT)) return Done();
    return Fail(name, kDiskWriteError, std::strerror(errno));
  }

  int Erase(std::string_view dosPath) override {
    std::string native = NativePath(dosPath);
    if (::unlink(native.c_str()) == 0) return Done();
    int error = errno == ENOENT ? kFileNotFound : (errno == ENOTDIR ? kPathNotFound : kAccessDenied);
    return Fail(native, error, std::strerror(errno));
  }

  int Rename(std::string_view from, std::string_view to) override {
    std::string a = NativePath(from), b = NativePath(to);
    if (::rename(a.c_str(), b.c_str()) == 0) return Done();
    return Fail(b, errno == ENOENT ? kFileNotFound : kAccessDenied, std::strerror(errno));
  }

  bool FindFirst(std::string_view pattern, std::uint8_t) override {
    if (pattern.empty()) return false;
    std::size_t cut = pattern.find_last_of("\\/:");
    std::string_view name = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
    if (!HasWildcard(name)) {
      struct stat st;
      return !name.empty() && ::stat(NativePath(pattern).c_str(), &st) == 0;
    }
    std::string dir = cut == std::string_view::npos
                          ? std::string(".")
                          : NativePath(pattern.substr(0, cut + 1));
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (WildcardMatch(name, e->d_name)) {
        found = true;
        break;
      }
    }
    ::closedir(d);
    return found;
  }

  int GetCurrentDir(std::string& dir) override {
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer)) return kPathNotFound;
    dir = DosFormOfCurrentDir(buffer);
    return kOk;
  }

  int ChangeDir(std::string_view dosPath) override {
    if (dosPath.empty()) return kOk;
    std::string native = NativePath(dosPath);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Fail(native, kPathNotFound, "no such directory");
    if (::chdir(native.c_str()) != 0) return Fail(native, kPathNotFound, std::strerror(errno));
    if (dosPath.size() >= 2 && dosPath[1] == ':') SetCurrentDrive(dosPath[0]);
    return Done();
  }

  int TryLock(FileHandle handle) override {
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0) return Done();
    return Fail(NameOf(handle), kAccessDenied,
                errno == EWOULDBLOCK ? "locked by another process" : std::strerror(errno));
  }

  int Unlock(FileHandle handle) override {
    if (::flock(handle, LOCK_UN) == 0) return Done();
    return Fail(NameOf(handle), kAccessDenied, std::strerror(errno));
  }

  int Seek(FileHandle handle, std::uint32_t position) override {
    if (handle < 0) return kFileNotOpen;
    ahead_.erase(handle);
    if (::lseek(handle, static_cast<off_t>(position), SEEK_SET) >= 0) return Done();
    return Fail(NameOf(handle), kDiskReadError, std::strerror(errno));
  }

  int Truncate(FileHandle handle) override {
    if (handle < 0) return kFileNotOpen;
    off_t at = ::lseek(handle, 0, SEEK_CUR);
    if (at >= 0 && ::ftruncate(handle, at) == 0) return Done();
    return Fail(NameOf(handle), kDiskWriteError, std::strerror(errno));
  }

  bool Names(std::string_view dosPath, FileHandle handle) override {
    struct stat opened, named;
    return ::fstat(handle, &opened) == 0 && ::stat(NativePath(dosPath).c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
  }

  std::string DiskName(std::string_view dosPath) override { return NativePath(dosPath); }

  EntryKind KindOf(std::string_view dosPath) override {
    std::string native = NativePath(dosPath);
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0) return EntryKind::Missing;
    if (S_ISLNK(st.st_mode) && ::stat(native.c_str(), &st) != 0)
      return errno == ELOOP ? EntryKind::LinkLoop : EntryKind::BrokenLink;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    return S_ISDIR(st.st_mode) ? EntryKind::Directory : EntryKind::Other;
  }

  bool SecondsSinceChange(std::string_view dosPath, std::int64_t& seconds) override {
    struct stat st;
    if (::stat(NativePath(dosPath).c_str(), &st) != 0) return false;
    seconds = static_cast<std::int64_t>(::time(nullptr)) - static_cast<std::int64_t>(st.st_mtime);
    return true;
  }

  int CreateTemporary(std::string_view dosPrefix, FileHandle& handle, std::string& name) override {
    handle = -1;
    std::string pattern = NativePath(dosPrefix) + "XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
      // The name is the door's own; the directory is what the sysop mends.
      int err = errno;
      char* where = ::realpath(Directory(pattern).c_str(), nullptr);
      std::string dir = where ? where : Directory(pattern);
      std::free(where);
      return Fail(dir, OpenError(err, pattern), std::strerror(err));
    }
    // Other nodes may run as other users and must be able to read it.
    ::fchmod(fd, NewFileMode());
    handle = fd;
    name = pattern;
    Opened(fd, pattern);
    return Done();
  }

  int CreateBeside(std::string_view dosPath, std::string& target, FileHandle& handle,
                   std::string& temporary) override {
    return MakeBeside(dosPath, target, handle, temporary, "");
  }

  int CreateOwnBeside(std::string_view dosPath, std::string& target, FileHandle& handle,
                      std::string& temporary) override {
    return MakeBeside(dosPath, target, handle, temporary, MakerTag());
  }

  int EraseBeside(std::string_view dosPath) override {
    std::vector<std::string> left;
    ListBeside(dosPath, left, true);
    int result = Done();
    for (const std::string& path : left)
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) result = Fail(path, kAccessDenied, std::strerror(errno));
    return result;
  }

  int OrphansBeside(std::string_view dosPath, std::vector<std::string>& names) override {
    ListBeside(dosPath, names, false);
    return Done();
  }

  int LinkNew(std::string_view existing, std::string_view newName) override {
    std::string from = NativePath(existing), to = NativePath(newName);
    if (::link(from.c_str(), to.c_str()) == 0) return Done();
    // A name that is taken is the answer asked for, not a failure.
    int err = errno;
    if (err == EEXIST) return kAccessDenied;
    return Fail(to, OpenError(err, to), std::strerror(err));
  }

  int ListFiles(std::string_view dosDir, std::vector<std::string>& names) override {
    names.clear();
    std::string dir = NativePath(dosDir);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return Fail(dir, OpenError(errno, dir), std::strerror(errno));
    while (dirent* e = ::readdir(d)) {
      struct stat st;
      std::string path = dir + "/" + e->d_name;
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return Done();
  }

  int MakeDir(std::string_view dosPath) override {
    std::string native = NativePath(dosPath);
    struct stat st;
    if (::mkdir(native.c_str(), 0777) == 0 || (errno == EEXIST && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
      return Done();
    return Fail(native, OpenError(errno, native), std::strerror(errno));
  }

  const FileFailure& LastFailure() override { return failure_; }

 private:
  // "p<pid>-<host>.", the host in letters, digits and dashes only.
  static std::string MakerTag() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    std::string tag = "p" + std::to_string(::getpid()) + "-";
    for (const char* c = host; *c && tag.size() < 40; ++c)
      if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-') tag += *c;
    return tag + ".";
  }

  int MakeBeside(std::string_view dosPath, std::string& target, FileHandle& handle, std::string& temporary,
                 const std::string& tag) {
    handle = -1;
    std::string native = NativePath(dosPath), refused;
    if (!Resolve(native, target, refused))
      return Fail(native, kAccessDenied, refused.empty() ? std::strerror(errno) : kRefusedLink);
    struct stat old;
    bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return Fail(target, kAccessDenied, NotAFile(old.st_mode));
    std::string pattern = target + "." + tag + "XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      return Fail(target, OpenError(err, pattern), std::strerror(err));
    }

    // Owner before mode: a change of owner clears the set-id bits.
    if (exists) {
      if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
          ::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
      ::fchmod(fd, old.st_mode & 07777);
    } else {
      ::fchmod(fd, NewFileMode());
    }
    handle = fd;
    temporary = pattern;
    Opened(fd, pattern);
    return Done();
  }

  // Whether a file beside another, past the prefix, is one a save made, and
  // may go: mkostemp's six letters or digits alone (only under the lock, as
  // they may be the holder's), or a maker's tag before them whose maker is
  // gone.
  static bool Leftover(std::string_view rest, const std::string& path, bool underLock) {
    auto six = [](std::string_view t) {
      if (t.size() != 6) return false;
      for (char c : t)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
      return true;
    };
    if (six(rest)) return underLock;
    if (rest.size() < 10 || rest[0] != 'p' || !six(rest.substr(rest.size() - 6)) || rest[rest.size() - 7] != '.')
      return false;
    std::string_view tag = rest.substr(1, rest.size() - 8);
    std::size_t dash = tag.find('-');
    if (dash == 0 || dash == std::string_view::npos) return false;
    long long pid = 0;
    for (char c : tag.substr(0, dash)) {
      if (c < '0' || c > '9' || pid > 0x7fffffff) return false;
      pid = pid * 10 + (c - '0');
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // By age only under the lock: its maker, if it lives, looks again there.
    if (underLock && now.tv_sec - st.st_mtim.tv_sec > kOwnBesideSeconds) return true;
    std::string ours = MakerTag();
    std::string_view host = std::string_view(ours).substr(ours.find('-') + 1);
    host.remove_suffix(1);
    if (tag.substr(dash + 1) != host) return false;
    return pid == 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
  }

  // What a save's clearing up may erase beside the file dosPath names: see
  // Leftover.
  void ListBeside(std::string_view dosPath, std::vector<std::string>& paths, bool underLock) {
    paths.clear();
    std::string native = NativePath(dosPath), target, refused;
    if (!Resolve(native, target, refused)) return;
    std::string dir = Directory(target);
    std::string prefix = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1) + ".";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> left;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) left.emplace_back(name);
    }
    ::closedir(d);
    for (const std::string& name : left) {
      std::string path = Joined(dir == "." && target.find('/') == std::string::npos ? "" : dir, name);
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (Leftover(std::string_view(name).substr(prefix.size()), path, underLock)) paths.push_back(path);
    }
  }

  int Done() {
    failure_ = FileFailure{};
    return kOk;
  }
  int Fail(std::string name, int error, std::string reason) {
    failure_ = FileFailure{std::move(name), error, std::move(reason)};
    return error;
  }
  int ReadFailed(FileHandle handle) { return Fail(NameOf(handle), kDiskReadError, std::strerror(errno)); }
  void Opened(FileHandle fd, const std::string& native) { names_[fd] = native; }
  std::string NameOf(FileHandle handle) const {
    auto found = names_.find(handle);
    return found == names_.end() ? std::string() : found->second;
  }

  std::unordered_map<FileHandle, ReadAhead> ahead_;  // the handles open for reading
  std::unordered_map<FileHandle, std::string> names_;
  FileFailure failure_;
};

}  // namespace

std::string DosFormOfCurrentDir(const std::string& native) {
  // Named from the current drive when it lies below that drive's root, so that
  // ChangeDir takes it back with the drive; a native path otherwise.
  std::string root = NativePath(std::string(1, CurrentDrive()) + ":\\");
  if (root.empty() || root.back() != '/') root.push_back('/');
  std::string withSlash = native + "/";
  if (withSlash.compare(0, root.size(), root) != 0) return native;
  std::string rest = native.size() > root.size() ? native.substr(root.size()) : std::string();
  for (char& c : rest)
    if (c == '/') c = '\\';
  return std::string(1, CurrentDrive()) + ":\\" + rest;
}

Files& LinuxFileService() {
  static LinuxFiles files;
  return files;
}

}  // namespace platform
