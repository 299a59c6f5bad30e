#include "kit/ftn/body_lines.h"

namespace kit::ftn {

namespace {

bool StartsWith(std::string_view line, std::string_view head) { return line.substr(0, head.size()) == head; }

// What tossers read as theirs: AREA: only matters on the first line, and
// some read a tear line anywhere, so every one is taken wherever it stands.
bool ControlShape(std::string_view line) {
  return StartsWith(line, "AREA:") || StartsWith(line, "SEEN-BY:") || StartsWith(line, "---") ||
         StartsWith(line, " * Origin:") || StartsWith(line, "\x01");
}

bool Escaped(std::string_view line) {
  while (!line.empty() && line.front() == ' ') {
    line.remove_prefix(1);
    if (ControlShape(line)) return true;
  }
  return false;
}

}  // namespace

std::string EscapeBodyLine(std::string_view line) {
  if (ControlShape(line) || Escaped(line)) return " " + std::string(line);
  return std::string(line);
}

std::string UnescapeBodyLine(std::string_view line) {
  if (Escaped(line)) line.remove_prefix(1);
  return std::string(line);
}

}  // namespace kit::ftn
