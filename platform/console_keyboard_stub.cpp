// Stand-ins until the real console and keyboard land: weak, so the real
// definitions replace them.
#include <unistd.h>

#include <cstring>

#include "platform/console_linux.h"
#include "platform/keyboard_linux.h"

namespace platform {

namespace {

class PassThroughConsole : public Console {
 public:
  explicit PassThroughConsole(bool memoryOnly) : memoryOnly_(memoryOnly) {
    for (std::size_t i = 0; i < kVideoBytes; i += 2) cells_[i] = ' ', cells_[i + 1] = 7;
  }
  void Write(std::string_view bytes) override {
    if (!memoryOnly_) {
      ssize_t r = ::write(1, bytes.data(), bytes.size());
      (void)r;
    }
  }
  void Flush() override {}
  void ClrScr() override { x_ = y_ = 1; }
  void ClrEol() override {}
  void GotoXY(std::uint8_t c, std::uint8_t r) override { x_ = c, y_ = r; }
  std::uint8_t WhereX() override { return x_; }
  std::uint8_t WhereY() override { return y_; }
  void SetTextAttr(std::uint8_t a) override { attr_ = a; }
  std::uint8_t TextAttr() override { return attr_; }
  std::uint8_t* VideoMemory(std::uint16_t segment, std::uint16_t offset) override {
    return (segment == 0xB800 || segment == 0xB000) && offset == 0 ? cells_ : nullptr;
  }
  std::uint8_t ReadPort(std::uint16_t) override { return 0x08; }
  void VideoInterrupt(Registers& regs) override {
    if (regs.ah() == 0x0F) regs.set_al(3);
    else if (regs.ax == 0x1C00) regs.set_al(0x1C);
  }
  void BeginExitReport() override {}
  void Restore() override {}

 private:
  bool memoryOnly_;
  std::uint8_t cells_[kVideoBytes];
  std::uint8_t x_ = 1, y_ = 1, attr_ = 7;
};

class NoKeyboard : public Keyboard {
 public:
  bool KeyPressed() override { return false; }
  std::uint8_t ReadKey() override { return 0; }
};

}  // namespace

__attribute__((weak)) std::unique_ptr<Console> MakeLinuxConsole(bool memoryOnly) {
  return std::make_unique<PassThroughConsole>(memoryOnly);
}

__attribute__((weak)) std::unique_ptr<Keyboard> MakeLinuxKeyboard(bool) {
  return std::make_unique<NoKeyboard>();
}

__attribute__((weak)) int LinuxKeyboardDescriptor() { return -1; }

}  // namespace platform
