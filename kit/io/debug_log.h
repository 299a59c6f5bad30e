// The debug log KQ_Debug.Log: "MM-DD-YY  HH:MM:SS   text", opened and closed
// for every line so it is complete even if the door stops abruptly.
#pragma once

#include <string_view>

namespace kit {

void DebugLogLine(std::string_view text);

}  // namespace kit
