// A tossed message's text made what a caller here could have left: read in
// the character set its CHRS kludge names and kept in code page 437, its
// lines wrapped as the editor wraps them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// What stands for a character that code page 437 has no form of.
inline constexpr char kNoCp437Form = '?';

// `chrs` is the kludge's value ("UTF-8 4", "LATIN-1 2"); empty, CP437, IBMPC
// or a set not known here leave the bytes as they are.
std::string InCp437(std::string_view chrs, std::string_view bytes);

// The line as the editor leaves it: broken after the last blank that lets a
// piece fit, or, with no blank, one character past the editor's width.
std::vector<std::string> WrapAsEditor(std::string_view line);

}  // namespace app
