// Files and directories with the DOS path rules: backslashes, drive letters
// mapped through DOS_DRIVE_<X>, names matched without regard to case, DOS
// wildcards. Every operation answers a DOS error number, 0 for success.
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
};

using FileHandle = int;

struct Files {
  virtual ~Files() = default;
  virtual int Open(std::string_view dosPath, OpenMode mode, FileHandle& handle) = 0;
  // got < n only at the end of the file.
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
  // An advisory lock on an open file that also holds across a network share.
  // kOk when this process now holds it, kAccessDenied when another does.
  virtual int TryLock(FileHandle handle) = 0;
  // True when some live process holds the lock on the named file.
  virtual bool LockedElsewhere(std::string_view dosPath) = 0;
  // A new file with a name of its own that begins with the prefix, in the
  // prefix's directory; `name` is what Open, Erase and LinkNew take.
  virtual int CreateTemporary(std::string_view dosPrefix, FileHandle& handle,
                              std::string& name) = 0;
  // Gives an existing file a second name; kAccessDenied when that name is
  // taken already. One step, also on a network share.
  virtual int LinkNew(std::string_view existing, std::string_view newName) = 0;
  // Erases the file only when no live process holds its lock, holding the lock
  // itself while it does, so it never erases a file that another process has
  // just put in its place. kAccessDenied when a live process holds it.
  virtual int EraseUnlocked(std::string_view dosPath) = 0;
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
bool LockedElsewhere(std::string_view dosPath);
int CreateTemporary(std::string_view dosPrefix, FileHandle& handle, std::string& name);
int LinkNew(std::string_view existing, std::string_view newName);
int EraseUnlocked(std::string_view dosPath);

}  // namespace platform
