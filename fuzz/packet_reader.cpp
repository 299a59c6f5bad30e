// Fuzz target: a packet from the inbound, as any mailer or sender may have
// made it. Reading it either refuses it with a reason or gives messages whose
// fields keep their lengths; whatever is read, written again and read back,
// is the same, and an echomail text read from it reads the same once more.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kit/ftn/packet.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  kit::ftn::Packet packet;
  std::string why;
  if (!kit::ftn::ReadPacket(bytes, packet, why)) {
    Require(!why.empty());
    return 0;
  }
  for (const kit::ftn::PackedMessage& m : packet.messages) {
    Require(m.toName.size() < 36 && m.fromName.size() < 36 && m.subject.size() < 72);
    Require(m.dateTime.size() < 20);
    kit::ftn::EchoMessage echo;
    if (kit::ftn::ReadEchoText(m.text, echo)) {
      kit::ftn::EchoMessage again;
      Require(kit::ftn::ReadEchoText(kit::ftn::WriteEchoText(echo), again));
      Require(again.area == echo.area);
    }
  }
  kit::ftn::Packet back;
  Require(kit::ftn::ReadPacket(kit::ftn::WritePacket(packet), back, why));
  Require(back.messages.size() == packet.messages.size());
  for (std::size_t i = 0; i < back.messages.size(); ++i) Require(back.messages[i].text == packet.messages[i].text);
  return 0;
}
