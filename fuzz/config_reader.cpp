// Fuzz target: the configuration file. Whatever a sysop writes in VEXO.CFG,
// reading it either gives values the door can use or stops with a run-time
// fault that names the line: 106 for a line that is no number, 201 for a
// number out of range. Nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/config.h"
#include "kit/bbs/door_context.h"
#include "tests/fakes/fakes.h"
#include "fuzz/fuzz_support.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fakes::FakePlatform platform;
  platform.WriteFile("VEXO.CFG", std::string(reinterpret_cast<const char*>(data), size));

  int code = fakes::HaltCode([] { app::ReadConfig("VEXO.CFG"); });

  Require(code == -1 || code == 106 || code == 201);
  if (code == -1) {
    const app::DoorConfig& c = app::Config;
    Require(c.MaxLines >= 0);
    for (std::uint8_t color : {c.TextColor, c.NameColor, c.KeyColor, c.TitleForeground,
                               c.FrameForeground, c.PromptColor, c.FooterColor}) {
      Require(color <= 15);
    }
    Require(c.TitleBackground <= 7 && c.FrameBackground <= 7);
  }
  return 0;
}
