// Fuzz target: display files with the BBS control codes. Whatever a sysop's
// screen file holds, showing it ends: Ctrl-A waits for Return, pauses wait
// for a key, and when the keys run out the idle and time-left watchdogs stop
// the door with their exit codes (3 and 2), never a hang.
//
// Input: byte 0 is the set-up: bit 0 a remote caller, bits 1-3 how many keys
// the sysop types (the bytes after it), bits 4-5 the pause mode, bit 6 a
// prompt colour (pauses are only made with one). The rest is X.ANS.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "kit/bbs/door_context.h"
#include "kit/bbs/show_file.h"
#include "tests/fakes/fakes.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::Require;

// One fake minute per idle pass, so a wait with no key left reaches the
// watchdogs in a few passes.
constexpr int kSliceHundredths = 6000;

std::set<int> OpenDescriptors() {
  std::set<int> open;
  for (int fd = 0; fd < 256; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) open.insert(fd);
  }
  return open;
}

// A halt unwinds through ShowFile with the file still open, which is fine in
// the door (the process ends there) but would use up descriptors here.
void CloseLeftOpen(const std::set<int>& before) {
  for (int fd : OpenDescriptors()) {
    if (!before.count(fd)) close(fd);
  }
}

struct Setup {
  bool remote = false;
  std::string keys;
  std::uint8_t pauseMode = 0;
  std::uint8_t promptColor = 0;
  std::string file;
};

Setup TakeSetup(const std::uint8_t* data, std::size_t size) {
  Setup s;
  if (size == 0) return s;
  std::uint8_t head = data[0];
  s.remote = (head & 1) != 0;
  s.pauseMode = static_cast<std::uint8_t>((head >> 4) & 3);
  s.promptColor = (head & 0x40) ? 14 : 0;
  std::size_t keys = (head >> 1) & 7;
  std::size_t start = 1 + keys < size ? 1 + keys : size;
  s.keys.assign(reinterpret_cast<const char*>(data + 1), start - 1);
  s.file.assign(reinterpret_cast<const char*>(data + start), size - start);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::set<int> kBefore = OpenDescriptors();
  Setup setup = TakeSetup(data, size);

  int code = 0;
  {
    fakes::FakePlatform platform;
    platform.WriteFile("X.ANS", setup.file);
    if (setup.remote) platform.Remote();
    platform.keyboard.Type(setup.keys);
    platform.clock.sliceHundredths = kSliceHundredths;

    code = fakes::HaltCode([&] {
      kit::ShowFile(0, setup.pauseMode, setup.promptColor, "X.ANS", "");
    });
  }
  CloseLeftOpen(kBefore);

  Require(code == -1 || code == 2 || code == 3);
  return 0;
}
