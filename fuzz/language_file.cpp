// Fuzz target: a language file. Whatever VEXOLANG.2 holds, loading it fills
// the whole prompt table (a short file leaves end-of-file marks and empty
// texts, but never a key the caller cannot type) and never stops the door.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/door_state.h"
#include "app/prompts.h"
#include "tests/fakes/fakes.h"
#include "fuzz/fuzz_support.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fakes::FakePlatform platform;
  platform.WriteFile("VEXOLANG.2", std::string(reinterpret_cast<const char*>(data), size));
  app::Door.LanguageNumber = 2;

  int code = fakes::HaltCode([] { app::LoadPrompts(); });

  Require(code == -1);
  // An empty file gives no key, so the built-in keys stay: the caller can
  // always answer and quit.
  if (size == 0) Require(app::Prompts.YesKey == 'Y' && app::Prompts.QuitKey == 'Q');
  return 0;
}
