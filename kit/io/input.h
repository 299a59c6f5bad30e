// Key input: one key from the local keyboard or the caller, a line with echo,
// editing and word wrap, a prompt that waits for any key, and the hot keys
// that cut output short.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/bbs/door_context.h"
#include "kit/io/text.h"

namespace kit {

std::uint8_t GetKey();
std::uint8_t ReadCallerKey();
void InputLine(Str& line, std::uint8_t maximum, std::uint8_t tabWidth, std::uint8_t color);
void PromptKey(std::string_view prompt, std::uint8_t color);
void SetHotKeys(bool keep, const KeySet& keys);
void ClearHotKeys();

}  // namespace kit
