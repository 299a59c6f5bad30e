// The register block of a software interrupt. Calls go through registers
// exactly as the door's driver and BIOS tables give them, so a fake can answer
// as a given driver or adapter would and a test can assert the call sequence.
#pragma once

#include <cstdint>

namespace platform {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, es = 0, di = 0;
  // The flat address that ES:DI stands for: in a flat address space a segment
  // and an offset cannot hold a pointer, so calls that pass a buffer in ES:DI
  // pass it here.
  const void* block = nullptr;

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx & 0xFF); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void set_bh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | (v << 8)); }
};

// Software interrupt: 14h goes to the serial driver, 10h to the video adapter,
// 21h and 2Fh to the DOS stand-in. An unknown call leaves the registers alone.
void Intr(std::uint8_t number, Registers& regs);

}  // namespace platform
