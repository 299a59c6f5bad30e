#include "platform/sysop_line_linux.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

SysopLineListener listener = nullptr;
// A listener whose own writing fails may say so in a line of its own: that
// one it is not told again.
bool telling = false;

bool SameFile(int a, int b) {
  struct stat first {}, second {};
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

bool StandardErrorIsCallersLine() {
  bool stdio = false;
  for (int port = 1; port <= 4; ++port) {
    const char* setting = std::getenv(("FOSSIL_COM" + std::to_string(port)).c_str());
    if (setting && std::string(setting) == "stdio") stdio = true;
  }
  return stdio && (SameFile(2, 0) || SameFile(2, 1));
}

void SetSysopLineListener(SysopLineListener heard) { listener = heard; }

void WriteSysopLine(std::string_view text) {
  bool shown = !StandardErrorIsCallersLine();
  if (shown) {
    // One write for the whole line, so that doors on other nodes writing to
    // the same log do not cut into it.
    std::string line = "vexo: ";
    line.append(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }

  if (!listener || telling) return;
  struct Telling {
    Telling() { telling = true; }
    ~Telling() { telling = false; }
  } now;
  listener(text, shown);
}

}  // namespace platform
