// Shared by the unit tests, the runner of the built door and the benches,
// which link different support libraries: header-only for that reason.
#pragma once

#include <string>
#include <vector>

namespace fakes {

// The lines joined, each ended by CR LF, as a DOS text file holds them.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

}  // namespace fakes
