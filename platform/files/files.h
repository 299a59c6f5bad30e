// Files and directories with the DOS path rules: backslashes, drive letters
// mapped through DOS_DRIVE_<X>, names matched without regard to case, DOS
// wildcards. Every operation answers a DOS error number, 0 for success. Only
// regular files are opened: a FIFO or a device in a file's place would leave
// the door waiting in the open for a writer that never comes. A symbolic link
// on the way to a file is followed only where the kernel's protected-symlinks
// rule would follow it anywhere: the link is the door's user's, or its owner
// owns the directory it is in. Another user's link in a shared directory
// (a planted one) is refused, so it can neither show nor replace a file the
// door's user may read or write and that user may not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  CreateExclusive,  // a new file, read and written; kAccessDenied when one exists
  // A file that holds a lock and a short record: made when missing (mode
  // 0660, or 0600 where the umask keeps the group out), read and written,
  // never truncated on opening.
  LockFile,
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

// A file written beside a message file before the lock, by a process of
// another host (whose run cannot be looked at from here) or one whose number
// may have been taken again, is taken for its maker's this long after its
// last change. A waiter whose file was erased all the same writes it again.
inline constexpr std::int64_t kOwnBesideSeconds = 120;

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
  // Lets go of the lock that TryLock took, the file staying open.
  virtual int Unlock(FileHandle handle) = 0;
  // Reads and writes go on from this byte of the file.
  virtual int Seek(FileHandle handle, std::uint32_t position) = 0;
  // The file ends where the next read or write would start.
  virtual int Truncate(FileHandle handle) = 0;
  // True when the name still names the open file.
  virtual bool Names(std::string_view dosPath, FileHandle handle) = 0;
  virtual EntryKind KindOf(std::string_view dosPath) = 0;
  // How many seconds ago the file's contents last changed; false when it
  // cannot be told.
  virtual bool SecondsSinceChange(std::string_view dosPath, std::int64_t& seconds) = 0;
  // The name on the disk that dosPath stands for, in the form CreateBeside
  // answers names in; every operation takes it back unchanged.
  virtual std::string DiskName(std::string_view dosPath) = 0;
  // A new file with a name of its own that begins with the prefix, in the
  // prefix's directory; `name` is what Open, Erase and LinkNew take.
  virtual int CreateTemporary(std::string_view dosPrefix, FileHandle& handle,
                              std::string& name) = 0;
  // The file a save of dosPath is to replace (a symbolic link the rule above
  // lets through is followed to the file it names, which need not exist yet), and a new file of a name of
  // its own beside that one, with its mode and owner as far as the process
  // may give them. kAccessDenied when the directory takes no new name.
  virtual int CreateBeside(std::string_view dosPath, std::string& target, FileHandle& handle,
                           std::string& temporary) = 0;
  // As CreateBeside, but the new file's name tells who made it (this
  // process on this host), so that it may be written before the lock that
  // savers take: EraseBeside keeps it while its maker may still run.
  virtual int CreateOwnBeside(std::string_view dosPath, std::string& target, FileHandle& handle,
                              std::string& temporary) = 0;
  // Erases the new files that CreateBeside made beside the file a save of
  // dosPath replaces and that are still there. Only under a lock that every
  // saver takes: then none of them is another save's. Of CreateOwnBeside's
  // only those whose maker is gone: a process of this host that no longer
  // runs, or a file unchanged for kOwnBesideSeconds.
  virtual int EraseBeside(std::string_view dosPath) = 0;
  // The names of CreateOwnBeside's files beside the one dosPath names whose
  // maker, a process of this host, no longer runs. Looked at in that order,
  // anything a dead maker wrote elsewhere is there to be read already.
  virtual int OrphansBeside(std::string_view dosPath, std::vector<std::string>& names) = 0;
  // Gives an existing file a second name; kAccessDenied when that name is
  // taken already. One step, also on a network share.
  virtual int LinkNew(std::string_view existing, std::string_view newName) = 0;
  // The names of the regular files in a directory, as they are on the disk.
  virtual int ListFiles(std::string_view dosDir, std::vector<std::string>& names) = 0;
  // kOk also when the directory is there already.
  virtual int MakeDir(std::string_view dosPath) = 0;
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
int Unlock(FileHandle handle);
int Seek(FileHandle handle, std::uint32_t position);
int Truncate(FileHandle handle);
bool Names(std::string_view dosPath, FileHandle handle);
EntryKind KindOf(std::string_view dosPath);
bool SecondsSinceChange(std::string_view dosPath, std::int64_t& seconds);
std::string DiskName(std::string_view dosPath);
int CreateTemporary(std::string_view dosPrefix, FileHandle& handle, std::string& name);
int CreateBeside(std::string_view dosPath, std::string& target, FileHandle& handle, std::string& temporary);
int EraseBeside(std::string_view dosPath);
int CreateOwnBeside(std::string_view dosPath, std::string& target, FileHandle& handle, std::string& temporary);
int OrphansBeside(std::string_view dosPath, std::vector<std::string>& names);
int LinkNew(std::string_view existing, std::string_view newName);
int ListFiles(std::string_view dosDir, std::vector<std::string>& names);
int MakeDir(std::string_view dosPath);
const FileFailure& LastFileFailure();

}  // namespace platform
