// Files and directories with the DOS path rules: backslashes, drive letters
// mapped through DOS_DRIVE_<X>, names matched without regard to case, DOS
// wildcards. Every operation answers a DOS error number, 0 for success. Only
// regular files are opened: a FIFO or a device in a file's place would leave
// the door waiting in the open for a writer that never comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// DOS error numbers, which are also the run-time fault numbers of file I/O.
enum DosError : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotOpen = 103,
  kInvalidNumericFormat = 106,
  kRangeCheckError = 201,
};

enum class OpenMode {
  Read,             // existing file, read only
  Rewrite,          // create or truncate, write only
  Append,           // existing file, writes go to its end
  CreateExclusive,  // a new file; kAccessDenied when one exists
  // A lock file: read and write (a network filesystem's whole-file lock
  // wants a file open for writing), made when missing, never truncated,
  // never through a symbolic link; mode 0660 less the umask.
  Lock,
};

using FileHandle = int;

// What a name is on the disk, for telling a sysop why it cannot be used.
enum class EntryKind { Missing, File, Directory, BrokenLink, LinkLoop, Other };

// The last file operation, when it failed: the name it was asked to use, the
// error and why in words; an empty name after one that succeeded. A fault
// report names the file from it.
struct FileFailure {
  std::string name;
  int error = kOk;
  std::string reason;
};

struct Files {
  virtual ~Files() = default;
  virtual int Open(std::string_view dosPath, OpenMode mode, FileHandle& handle) = 0;
  // got < n only at the end of the file. A file that another host of a
  // network filesystem replaced or erased while it was read (a stale handle)
  // ends where it was cut off.
  virtual int Read(FileHandle handle, char* buffer, std::size_t n, std::size_t& got) = 0;
  virtual int Write(FileHandle handle, const char* data, std::size_t n) = 0;
  // Data and metadata reach the disk.
  virtual int Sync(FileHandle handle) = 0;
  virtual int Close(FileHandle handle) = 0;
  virtual int Erase(std::string_view dosPath) = 0;
  // Replaces `to` in one step when it exists.
  virtual int Rename(std::string_view from, std::string_view to) = 0;
  // True when at least one directory entry matches the name or wildcard
  // pattern (attribute mask 3Fh finds files and directories alike).
  virtual bool FindFirst(std::string_view dosPattern, std::uint8_t attributeMask) = 0;
  // The current directory in a form that ChangeDir takes back unchanged.
  virtual int GetCurrentDir(std::string& dir) = 0;
  // Also selects the drive of a path that begins with one.
  virtual int ChangeDir(std::string_view dosPath) = 0;
  // The lock every node takes on a file it owns (the in-use marker), held by
  // the open file and so let go when the process ends, however it ends.
  // kOk when this open file now holds it, kAccessDenied when another does.
  virtual int TryLock(FileHandle handle) = 0;
  // Waits for the lock that every node saving files into the directory of
  // dosPath takes, on that directory; Close(handle) lets go of it.
  virtual int LockDirectory(std::string_view dosPath, FileHandle& handle) = 0;
  // True when the name still names the open file.
  virtual bool Names(std::string_view dosPath, FileHandle handle) = 0;
  virtual EntryKind KindOf(std::string_view dosPath) = 0;
  // A new file with a name of its own that begins with the prefix, in the
  // prefix's directory; `name` is what Open, Erase and LinkNew take.
  virtual int CreateTemporary(std::string_view dosPrefix, FileHandle& handle,
                              std::string& name) = 0;
  // The file a save of dosPath is to replace (a symbolic link is followed to
  // the file it names, which need not exist yet), and a new file of a name of
  // its own beside that one, with its mode and owner as far as the process
  // may give them. kAccessDenied when the directory takes no new name.
  virtual int CreateBeside(std::string_view dosPath, std::string& target, FileHandle& handle,
                           std::string& temporary) = 0;
  // Gives an existing file a second name; kAccessDenied when that name is
  // taken already. One step, also on a network share.
  virtual int LinkNew(std::string_view existing, std::string_view newName) = 0;
  virtual const FileFailure& LastFailure() = 0;
};

int Open(std::string_view dosPath, OpenMode mode, FileHandle& handle);
int Read(FileHandle handle, char* buffer, std::size_t n, std::size_t& got);
int Write(FileHandle handle, const char* data, std::size_t n);
int Sync(FileHandle handle);
int Close(FileHandle handle);
int Erase(std::string_view dosPath);
int Rename(std::string_view from, std::string_view to);
bool FindFirst(std::string_view dosPattern, std::uint8_t attributeMask);
int GetCurrentDir(std::string& dir);
int ChangeDir(std::string_view dosPath);
int TryLock(FileHandle handle);
int LockDirectory(std::string_view dosPath, FileHandle& handle);
bool Names(std::string_view dosPath, FileHandle handle);
EntryKind KindOf(std::string_view dosPath);
int CreateTemporary(std::string_view dosPrefix, FileHandle& handle, std::string& name);
int CreateBeside(std::string_view dosPath, std::string& target, FileHandle& handle, std::string& temporary);
int LinkNew(std::string_view existing, std::string_view newName);
const FileFailure& LastFileFailure();

}  // namespace platform
