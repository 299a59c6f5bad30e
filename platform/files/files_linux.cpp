// DOS file services on POSIX. Errors come back as DOS error numbers, the ones
// a door's fault report and exit codes speak of.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files/dos_path.h"
#include "platform/files/files.h"
#include "platform/files/files_linux.h"

namespace platform {

namespace {

int OpenError(int err, const std::string& native) {
  switch (err) {
    case ENOENT: {
      std::string::size_type slash = native.rfind('/');
      if (slash != std::string::npos && slash > 0) {
        struct stat st;
        if (stat(native.substr(0, slash).c_str(), &st) != 0) return kPathNotFound;
      }
      return kFileNotFound;
    }
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    default:
      return kAccessDenied;
  }
}

int WriteError(int err) {
  (void)err;
  return kDiskWriteError;
}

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
    ssize_t r = ::read(fd, buffer + got, n - got);
    if (r < 0 && errno == EINTR) continue;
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
    if (dosPath.empty()) return kFileNotFound;
    std::string native = NativePath(dosPath);
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::Read: flags |= O_RDONLY; break;
      case OpenMode::Rewrite: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
      case OpenMode::Append: flags |= O_WRONLY | O_APPEND; break;
      case OpenMode::CreateExclusive: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    }
    int fd = ::open(native.c_str(), flags, 0666);
    if (fd < 0) return OpenError(errno, native);
    struct stat st;
    bool statted = fstat(fd, &st) == 0;
    if (statted && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return kAccessDenied;
    }
    handle = fd;
    // Not a pipe or a device: a read-ahead there would wait for bytes that
    // nobody has asked for yet.
    if (mode == OpenMode::Read && statted && S_ISREG(st.st_mode)) ahead_[fd] = ReadAhead{};
    return kOk;
  }

  // A file grown after its end was reached gives its new bytes: every read
  // that finds the read-ahead empty asks the file again.
  int Read(FileHandle handle, char* buffer, std::size_t n, std::size_t& got) override {
    got = 0;
    if (handle < 0) return kFileNotOpen;
    auto found = ahead_.find(handle);
    if (found == ahead_.end()) return ReadFully(handle, buffer, n, got) ? kOk : kDiskReadError;

    ReadAhead& ahead = found->second;
    while (got < n) {
      if (ahead.at == ahead.filled) {
        if (n - got >= kReadAhead) {
          std::size_t direct = 0;
          bool read = ReadFully(handle, buffer + got, n - got, direct);
          got += direct;
          return read ? kOk : kDiskReadError;
        }
        ahead.bytes.resize(kReadAhead);
        ahead.at = 0;
        if (!ReadFully(handle, ahead.bytes.data(), kReadAhead, ahead.filled)) return kDiskReadError;
        if (ahead.filled == 0) break;
      }
      std::size_t part = std::min(n - got, ahead.filled - ahead.at);
      std::memcpy(buffer + got, ahead.bytes.data() + ahead.at, part);
      ahead.at += part;
      got += part;
    }
    return kOk;
  }

  int Write(FileHandle handle, const char* data, std::size_t n) override {
    if (handle < 0) return kFileNotOpen;
    std::size_t done = 0;
    while (done < n) {
      ssize_t w = ::write(handle, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return WriteError(errno);
      if (w == 0) return kDiskWriteError;
      done += static_cast<std::size_t>(w);
    }
    return kOk;
  }

  int Sync(FileHandle handle) override {
    if (handle < 0) return kFileNotOpen;
    return ::fsync(handle) == 0 || errno == EINVAL ? kOk : kDiskWriteError;
  }

  int Close(FileHandle handle) override {
    if (handle < 0) return kFileNotOpen;
    ahead_.erase(handle);
    return ::close(handle) == 0 ? kOk : kDiskWriteError;
  }

  int Erase(std::string_view dosPath) override {
    std::string native = NativePath(dosPath);
    if (::unlink(native.c_str()) == 0) return kOk;
    return errno == ENOENT ? kFileNotFound : (errno == ENOTDIR ? kPathNotFound : kAccessDenied);
  }

  int Rename(std::string_view from, std::string_view to) override {
    std::string a = NativePath(from), b = NativePath(to);
    if (::rename(a.c_str(), b.c_str()) == 0) return kOk;
    return errno == ENOENT ? kFileNotFound : kAccessDenied;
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
    if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::chdir(native.c_str()) != 0)
      return kPathNotFound;
    if (dosPath.size() >= 2 && dosPath[1] == ':') SetCurrentDrive(dosPath[0]);
    return kOk;
  }

  int TryLock(FileHandle handle) override {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(handle, F_OFD_SETLK, &lock) == 0) return kOk;
    return kAccessDenied;
  }

  bool LockedElsewhere(std::string_view dosPath) override {
    int fd = ::open(NativePath(dosPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
  }

  int CreateTemporary(std::string_view dosPrefix, FileHandle& handle, std::string& name) override {
    handle = -1;
    std::string pattern = NativePath(dosPrefix) + "XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return OpenError(errno, pattern);
    handle = fd;
    name = pattern;
    return kOk;
  }

  int LinkNew(std::string_view existing, std::string_view newName) override {
    std::string from = NativePath(existing), to = NativePath(newName);
    if (::link(from.c_str(), to.c_str()) == 0) return kOk;
    return errno == EEXIST ? kAccessDenied : OpenError(errno, to);
  }

  int EraseUnlocked(std::string_view dosPath) override {
    std::string native = NativePath(dosPath);
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kFileNotFound : kAccessDenied;

    // A read lock is enough to exclude the owner's write lock, and needs no
    // write permission on the file.
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    int result = kAccessDenied;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
      struct stat opened, named;
      bool same = ::fstat(fd, &opened) == 0 && ::stat(native.c_str(), &named) == 0 &&
                  opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
      result = !same ? kFileNotFound : ::unlink(native.c_str()) == 0 ? kOk : kAccessDenied;
    }
    ::close(fd);
    return result;
  }

 private:
  std::unordered_map<FileHandle, ReadAhead> ahead_;  // the handles open for reading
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
