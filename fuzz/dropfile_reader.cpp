// Fuzz target: the drop file. A BBS may write DORINFO1.DEF, DOOR32.SYS or
// DOOR.SYS short, long, with junk in its number lines or with names longer
// than the door keeps; reading it as each kind must always give a call record
// (the drop file is there, so the door never stops here) and the status bar
// built from it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/bbs/door_context.h"
#include "kit/bbs/dorinfo.h"
#include "tests/fakes/fakes.h"
#include "fuzz/fuzz_support.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const char* name : {"DORINFO1.DEF", "DOOR32.SYS", "DOOR.SYS"}) {
    fakes::FakePlatform platform;
    platform.WriteFile(name, std::string(reinterpret_cast<const char*>(data), size));
    // The bar is drawn from the new record, so long names reach its layout.
    kit::Kit.StatusLineOn = true;

    int code = fakes::HaltCode([name] { kit::GetDropFile("1", name); });

    Require(code == -1);
    Require(kit::Kit.GraphicsMode <= 1);
    Require(kit::Kit.ComPort <= 3);
    Require(!kit::Kit.Node.empty());
  }
  return 0;
}
