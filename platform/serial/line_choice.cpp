#include "platform/serial/line_choice.h"

namespace platform {

LineChoice ChooseLine(unsigned index, const std::optional<std::string>& variable,
                      const std::optional<long>& handedOver) {
  LineChoice choice;
  std::string name = "FOSSIL_COM" + std::to_string(index + 1);

  if (variable) {
    choice.setting = *variable;
  } else if (handedOver == -1) {
    choice.reason = "the drop file names no socket (handle -1): for a BBS that runs its doors on a pty, set " +
                    name + "=stdio; for one that waits for the door to connect back, " + name +
                    "=connect:<host>:<port>";
  } else if (handedOver && (*handedOver < 0 || *handedOver > kHighestDescriptor)) {
    choice.reason = "the drop file names socket handle " + std::to_string(*handedOver) +
                    ", which is no descriptor number (0 to " + std::to_string(kHighestDescriptor) + ")";
  } else if (handedOver) {
    choice.setting = "telnet:" + std::to_string(*handedOver);
  } else {
    choice.setting = "/dev/ttyS" + std::to_string(index);
    choice.note = name + " is not set: the caller is looked for on " + choice.setting;
  }
  return choice;
}

}  // namespace platform
