// Display files with the BBS control codes: Ctrl-A wait for Return, Ctrl-B/C
// nothing, Ctrl-D/E allow/suppress pausing, Ctrl-L clear, Ctrl-W wait a
// second, Ctrl-F x caller data, Ctrl-K x clock, colour and fixed texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

void ShowFile(std::uint8_t textColor, std::uint8_t pauseMode, std::uint8_t promptColor,
              std::string_view name, std::string_view path);

}  // namespace kit
