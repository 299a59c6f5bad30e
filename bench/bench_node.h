// The node every benchmark calls the door in: the bench BBS's configuration
// and a drop file for JOHN SMITH at 38400 baud, with what the benchmarks
// differ in left to each. A header, as every bench/*.cpp is a program.
#pragma once

#include <string>

#include "tests/integration/door_runner.h"

namespace bench {

// COM0 is a local call, the sysop at the console; COM1 a caller on the line.
enum class Port { kLocal, kRemote };

// `inactivityMinutes` is the configuration's idle limit (0: none) and
// `minutesLeft` the caller's time in the drop file; `message`, when not
// empty, is the ANSI message file to read.
inline void WriteNode(const integration::Node& node, Port port, int inactivityMinutes, int minutesLeft,
                      const std::string& message = {}) {
  node.Write("VEXO.CFG", integration::TestConfig({{1, "Bench Sysop"},
                                                  {2, "The Bench BBS"},
                                                  {10, std::to_string(inactivityMinutes)}}));
  node.Write("DORINFO1.DEF", integration::TestDorinfo({{1, "THE BENCH BBS"},
                                                      {2, "Bench"},
                                                      {4, port == Port::kLocal ? "COM0" : "COM1"},
                                                      {12, std::to_string(minutesLeft)}}));
  if (!message.empty()) node.Write("MSG.ANS", message);
}

}  // namespace bench
