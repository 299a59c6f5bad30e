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
// When the caller's next key is one the terminal sent as an escape sequence
// (a cursor, function or Alt key), reads it whole and answers true: it is no key
// at a prompt, and no hot key.
bool SkipCallerSequence();

// The last line a text may have does not wrap: keys past its end are refused
// with a bell, so what the caller saw is what the line holds.
enum class LineWrap { Wrap, Refuse };
void InputLine(Str& line, std::uint8_t maximum, std::uint8_t tabWidth, std::uint8_t color,
               LineWrap wrap = LineWrap::Wrap);
void PromptKey(std::string_view prompt, std::uint8_t color);
void SetHotKeys(bool keep, const KeySet& keys);
void ClearHotKeys();

}  // namespace kit
