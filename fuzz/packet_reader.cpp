// Fuzz target: a packet from the inbound, as any mailer or sender may have
// made it. Reading it either refuses it with a reason or gives messages whose
// fields keep their lengths; whatever is read, written again and read back,
// is the same, and an echomail text read from it reads the same once more.
// Read a message at a time, in pieces of any size, it gives the same
// messages, and with a text limit each text within it or passed over.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "kit/ftn/packet.h"
#include "kit/ftn/packet_reader.h"

using fuzz::Require;

namespace {

class Pieces : public kit::ftn::ByteSource {
 public:
  Pieces(std::string_view bytes, std::size_t step) : bytes_(bytes), step_(step) {}
  bool Read(char* buffer, std::size_t size, std::size_t& got) override {
    got = std::min({size, step_, bytes_.size()});
    std::copy_n(bytes_.data(), got, buffer);
    bytes_.remove_prefix(got);
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t step_;
};

// Answers the messages read, a passed-over one as its names alone.
bool Streamed(std::string_view bytes, std::size_t step, std::size_t limit, std::vector<kit::ftn::PackedMessage>& out,
              std::size_t& passedOver) {
  Pieces source(bytes, step);
  kit::ftn::PacketReader reader(source, limit);
  kit::ftn::PacketHeader header;
  std::string why;
  passedOver = 0;
  if (!reader.ReadHeader(header, why)) return false;
  for (;;) {
    kit::ftn::PackedMessage m;
    switch (reader.Next(m, why)) {
      case kit::ftn::PacketReader::Step::Message:
        Require(m.text.size() <= limit);
        out.push_back(m);
        break;
      case kit::ftn::PacketReader::Step::TooLong:
        Require(m.text.empty() && !why.empty());
        ++passedOver;
        out.push_back(m);
        break;
      case kit::ftn::PacketReader::Step::End:
        return true;
      case kit::ftn::PacketReader::Step::Broken:
        Require(!why.empty());
        return false;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  kit::ftn::Packet packet;
  std::string why;
  std::size_t step = 1 + (size == 0 ? 0 : data[0] % 97);
  std::vector<kit::ftn::PackedMessage> streamed;
  std::size_t passedOver = 0;
  bool whole = kit::ftn::ReadPacket(bytes, packet, why);
  Require(Streamed(bytes, step, bytes.size(), streamed, passedOver) == whole);
  if (!whole) {
    Require(!why.empty());
    return 0;
  }
  Require(passedOver == 0 && streamed.size() == packet.messages.size());
  for (std::size_t i = 0; i < streamed.size(); ++i) Require(streamed[i].text == packet.messages[i].text);
  std::size_t limit = size == 0 ? 0 : data[size - 1];
  streamed.clear();
  Require(Streamed(bytes, step, limit, streamed, passedOver));
  Require(streamed.size() == packet.messages.size());
  for (std::size_t i = 0; i < streamed.size(); ++i)
    Require(streamed[i].fromName == packet.messages[i].fromName &&
            (streamed[i].text == packet.messages[i].text || (streamed[i].text.empty() && packet.messages[i].text.size() > limit)));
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
