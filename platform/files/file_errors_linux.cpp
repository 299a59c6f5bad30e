/*
 * Maps errno values to DOS error numbers, and the mode of something that is no regular file to
 * words.
 */
#include "platform/files/file_errors_linux.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/files/files.h"

namespace platform::linux_files {

int OpenError(int err, const std::string& native) {
  switch (err) {
    // A network filesystem's handle to a name that another host replaced:
    // the file asked for is gone.
    case ESTALE:
    case ENOENT: {
      std::string::size_type slash = native.rfind('/');
      // For "/x" the part before the slash is empty, which stat would refuse, giving 3 instead of
      // 2.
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

// Callers rule out regular files first: a mode that passes none of these tests, even a regular
// one, is called a device.
const char* NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory, not a file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  return "is a device, not a file";
}

}  // namespace platform::linux_files
