// Searches through byte strings, 16 or 32 bytes at a time where the processor
// has vector instructions: the door looks through every line of a display
// file for its codes and its end, and a byte at a time that costs more than
// sending the line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Where the first byte below `limit`, or that is a or b, is; n when there is
// none.
std::size_t FirstBelowOrEither(const char* bytes, std::size_t n, std::uint8_t limit, char a, char b);
// Where the first byte that is a, b or c is; n when there is none.
std::size_t FirstOfThree(const char* bytes, std::size_t n, char a, char b, char c);

}  // namespace platform
