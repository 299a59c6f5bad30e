// Bundles: the archives mail comes in from the network, read entry by entry
// from a file the files service opened, so a bundle of any size is read in a
// buffer's room.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/files/files.h"

namespace platform {

class ArchiveEntries {
 public:
  virtual ~ArchiveEntries() = default;
  // The next entry's name: false at the end, and false with `failure` set
  // when the archive is damaged or cannot be read.
  virtual bool Next(std::string& name, std::string& failure) = 0;
  // The entry's bytes a piece at a time; `got` is 0 at its end. False with
  // `failure` set when they cannot be read.
  virtual bool Read(char* buffer, std::size_t size, std::size_t& got, std::string& failure) = 0;
};

class Archives {
 public:
  virtual ~Archives() = default;
  // False, with the reason, when no bundle can be read here at all.
  virtual bool Available(std::string& why) = 0;
  // Reads from `handle`, which stays open and the caller's.
  virtual std::unique_ptr<ArchiveEntries> Open(FileHandle handle, std::string& failure) = 0;
};

bool ArchivesAvailable(std::string& why);
// Null, with the failure, when the archive cannot be read.
std::unique_ptr<ArchiveEntries> OpenArchive(FileHandle handle, std::string& failure);

}  // namespace platform
