// Bundles through libarchive, fed by the files service's reads so the
// bundle is named and opened as every other file of the door. Only ZIP is
// enabled: it is what ArcMail bundles are today, and a format enabled but
// never met is one more parser facing the network.
#include "platform/files/archive_linux.h"

#include <archive.h>
#include <archive_entry.h>

namespace platform {

namespace {

struct Feed {
  FileHandle handle = -1;
  char buffer[64 * 1024];
};

la_ssize_t ReadFeed(struct archive* a, void* data, const void** block) {
  Feed* feed = static_cast<Feed*>(data);
  std::size_t got = 0;
  if (platform::Read(feed->handle, feed->buffer, sizeof feed->buffer, got) != kOk) {
    archive_set_error(a, EIO, "the bundle cannot be read");
    return -1;
  }
  *block = feed->buffer;
  return static_cast<la_ssize_t>(got);
}

std::string Why(struct archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "damaged";
}

class LinuxEntries : public ArchiveEntries {
 public:
  explicit LinuxEntries(FileHandle handle) : archive_(archive_read_new()) { feed_.handle = handle; }
  ~LinuxEntries() override {
    if (archive_) archive_read_free(archive_);
  }

  bool Start(std::string& failure) {
    if (!archive_ || archive_read_support_format_zip(archive_) != ARCHIVE_OK ||
        archive_read_open(archive_, &feed_, nullptr, ReadFeed, nullptr) != ARCHIVE_OK) {
      failure = archive_ ? Why(archive_) : "out of memory";
      return false;
    }
    return true;
  }

  bool Next(std::string& name, std::string& failure) override {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(archive_, &entry);
    if (r == ARCHIVE_EOF) return false;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      failure = Why(archive_);
      return false;
    }
    const char* path = archive_entry_pathname(entry);
    name = path ? path : "";
    return true;
  }

  bool Read(char* buffer, std::size_t size, std::size_t& got, std::string& failure) override {
    la_ssize_t n = archive_read_data(archive_, buffer, size);
    if (n < 0) {
      failure = Why(archive_);
      got = 0;
      return false;
    }
    got = static_cast<std::size_t>(n);
    return true;
  }

 private:
  struct archive* archive_;
  Feed feed_;
};

class LinuxArchives : public Archives {
 public:
  std::unique_ptr<ArchiveEntries> Open(FileHandle handle, std::string& failure) override {
    auto entries = std::make_unique<LinuxEntries>(handle);
    if (!entries->Start(failure)) return nullptr;
    return entries;
  }
};

}  // namespace

Archives& LinuxArchiveService() {
  static LinuxArchives service;
  return service;
}

}  // namespace platform
