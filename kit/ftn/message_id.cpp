#include "kit/ftn/message_id.h"

namespace kit::ftn {

std::string Hex(std::uint32_t value, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return out;
}

std::string NewMessageId(const Address& self, std::uint32_t clockSerial, const std::vector<std::string>& given) {
  std::uint32_t serial = clockSerial;
  std::string prefix = AddressText(self) + " ";
  for (const std::string& id : given) {
    if (id.compare(0, prefix.size(), prefix) != 0) continue;
    std::uint32_t used = 0;
    for (char c : id.substr(prefix.size())) {
      int v = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
      if (v < 0) break;
      used = used * 16 + static_cast<std::uint32_t>(v);
    }
    if (used >= serial) serial = used + 1;
  }
  return prefix + Hex(serial, 8);
}

}  // namespace kit::ftn
