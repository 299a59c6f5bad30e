// Stand-in until the real serial driver lands: weak, so the real definitions
// replace it. It answers no call, as a machine without a driver would.
#include "platform/serial_linux.h"

namespace platform {

namespace {

class NoSerial : public SerialDriver {
 public:
  void Call(Registers&) override {}
  void Flush() override {}
  void WaitDescriptors(std::vector<int>&) override {}
  void Shutdown() override {}
};

}  // namespace

__attribute__((weak)) std::unique_ptr<SerialDriver> MakeLinuxSerial() {
  return std::make_unique<NoSerial>();
}

__attribute__((weak)) bool SerialOwnsStdio() { return false; }

}  // namespace platform
