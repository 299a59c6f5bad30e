// What the fuzz targets share: a check that makes a broken promise a crash the
// fuzzer reports with its place, and the cutting of an input into a stream and
// the read boundaries to feed it with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace fuzz {

inline void Require(bool condition, const char* file = __builtin_FILE(),
                    unsigned line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "%s:%u: check failed\n", file, line);
  std::abort();
}

struct Split {
  std::string_view stream;
  std::vector<std::size_t> cuts;  // ascending positions in stream
};

// The first byte says how many cut positions follow (0 to 7); the rest is the
// stream.
inline Split TakeSplit(const std::uint8_t* data, std::size_t size) {
  Split split;
  if (size == 0) return split;
  std::size_t count = data[0] % 8;
  std::size_t header = 1 + count < size ? 1 + count : size;
  split.stream = std::string_view(reinterpret_cast<const char*>(data + header), size - header);
  for (std::size_t k = 1; k < header; ++k) {
    std::size_t at = split.stream.empty() ? 0 : data[k] * split.stream.size() / 256;
    split.cuts.push_back(at);
  }
  std::sort(split.cuts.begin(), split.cuts.end());
  return split;
}

}  // namespace fuzz
