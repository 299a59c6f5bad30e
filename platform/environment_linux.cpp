// The process environment, and DOS as the door expects to find it: version
// 7.10, SHARE present, no multitasker; the sharing calls have nothing to do.
#include <cstdlib>
#include <string>

#include "platform/environment.h"
#include "platform/environment_linux.h"
#include "platform/sysop_line_linux.h"

namespace platform {

namespace {

class LinuxEnvironment : public Environment {
 public:
  std::optional<std::string> GetEnv(std::string_view name) override {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  }

  void DosInterrupt(std::uint8_t number, Registers& regs) override {
    if (number == 0x21 && regs.ah() == 0x30) {
      regs.ax = 0x0A07;  // 7.10: major in AL, minor in AH
    } else if (number == 0x21 && regs.ax == 0x2B01) {
      regs.set_al(0xFF);  // an impossible date: no multitasker answered
    } else if (number == 0x2F && regs.ax == 0x1000) {
      regs.set_al(0xFF);  // SHARE installed
    }
  }

  void SysopNote(std::string_view line) override {
    WriteSysopLine(line);
  }
};

}  // namespace

Environment& LinuxEnvironmentService() {
  static LinuxEnvironment environment;
  return environment;
}

}  // namespace platform
