#include "platform/sysop_line_linux.h"

#include <cstdio>
#include <string>

namespace platform {

void WriteSysopLine(std::string_view text) {
  // One write for the whole line, so that doors on other nodes writing to
  // the same log do not cut into it.
  std::string line = "vexo: ";
  line.append(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
