// Message ids: "zone:net/node[.point] serial", the serial eight hex digits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/ftn/packet.h"

namespace kit::ftn {

// value in `digits` lower-case hex digits, leading zeros kept.
std::string Hex(std::uint32_t value, int digits);

// The next id of `self`: the serial is the clock's (seconds since 1970 UTC,
// as the caller reads it), and past every serial of `self` among `given`.
std::string NewMessageId(const Address& self, std::uint32_t clockSerial, const std::vector<std::string>& given);

}  // namespace kit::ftn
