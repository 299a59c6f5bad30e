// Bundles through libarchive, fed by the files service's reads so the
// bundle is named and opened as every other file of the door. Only ZIP is
// enabled: it is what ArcMail bundles are today, and a format enabled but
// never met is one more parser facing the network.
//
// The library is loaded when the first bundle is read, not linked: what it
// brings along (libxml2, ICU, a shared C++ runtime) would more than double
// the memory of every door on every node, of which none reads a bundle.
#include "platform/files/archive_linux.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace platform {

namespace {

// libarchive's calls the door makes, from the loaded library.
struct Library {
  bool loaded = false;
  std::string failure;
  decltype(&::archive_read_new) archive_read_new = nullptr;
  decltype(&::archive_read_free) archive_read_free = nullptr;
  decltype(&::archive_read_support_format_zip) archive_read_support_format_zip = nullptr;
  decltype(&::archive_read_open) archive_read_open = nullptr;
  decltype(&::archive_read_next_header) archive_read_next_header = nullptr;
  decltype(&::archive_read_data) archive_read_data = nullptr;
  decltype(&::archive_entry_pathname) archive_entry_pathname = nullptr;
  decltype(&::archive_error_string) archive_error_string = nullptr;
  decltype(&::archive_set_error) archive_set_error = nullptr;
};

const Library& Lib() {
  static Library lib = [] {
    Library l;
    void* handle = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      l.failure = "libarchive is not installed (Debian package libarchive13)";
      return l;
    }
    bool all = true;
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
      all = all && fn != nullptr;
    };
    get(l.archive_read_new, "archive_read_new");
    get(l.archive_read_free, "archive_read_free");
    get(l.archive_read_support_format_zip, "archive_read_support_format_zip");
    get(l.archive_read_open, "archive_read_open");
    get(l.archive_read_next_header, "archive_read_next_header");
    get(l.archive_read_data, "archive_read_data");
    get(l.archive_entry_pathname, "archive_entry_pathname");
    get(l.archive_error_string, "archive_error_string");
    get(l.archive_set_error, "archive_set_error");
    l.loaded = all;
    if (!all) l.failure = "the installed libarchive lacks a call the door needs";
    return l;
  }();
  return lib;
}

struct Feed {
  FileHandle handle = -1;
  char buffer[64 * 1024];
};

la_ssize_t ReadFeed(struct archive* a, void* data, const void** block) {
  Feed* feed = static_cast<Feed*>(data);
  std::size_t got = 0;
  if (platform::Read(feed->handle, feed->buffer, sizeof feed->buffer, got) != kOk) {
    Lib().archive_set_error(a, EIO, "the bundle cannot be read");
    return -1;
  }
  *block = feed->buffer;
  return static_cast<la_ssize_t>(got);
}

std::string Why(struct archive* a) {
  const char* text = Lib().archive_error_string(a);
  return text ? text : "damaged";
}

class LinuxEntries : public ArchiveEntries {
 public:
  explicit LinuxEntries(FileHandle handle) : archive_(Lib().archive_read_new()) { feed_.handle = handle; }
  ~LinuxEntries() override {
    if (archive_) Lib().archive_read_free(archive_);
  }

  bool Start(std::string& failure) {
    if (!archive_ || Lib().archive_read_support_format_zip(archive_) != ARCHIVE_OK ||
        Lib().archive_read_open(archive_, &feed_, nullptr, ReadFeed, nullptr) != ARCHIVE_OK) {
      failure = archive_ ? Why(archive_) : "out of memory";
      return false;
    }
    return true;
  }

  bool Next(std::string& name, std::string& failure) override {
    struct archive_entry* entry = nullptr;
    int r = Lib().archive_read_next_header(archive_, &entry);
    if (r == ARCHIVE_EOF) return false;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      failure = Why(archive_);
      return false;
    }
    const char* path = Lib().archive_entry_pathname(entry);
    name = path ? path : "";
    return true;
  }

  bool Read(char* buffer, std::size_t size, std::size_t& got, std::string& failure) override {
    la_ssize_t n = Lib().archive_read_data(archive_, buffer, size);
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
  bool Available(std::string& why) override {
    if (!Lib().loaded) why = Lib().failure;
    return Lib().loaded;
  }

  std::unique_ptr<ArchiveEntries> Open(FileHandle handle, std::string& failure) override {
    if (!Available(failure)) return nullptr;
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
