// Names in the form the door shows them, case-blind keywords, and whether a
// file (or anything matching a wildcard name) is present.
#pragma once

#include <string_view>

#include "kit/io/text.h"

namespace kit {

Str ProperName(std::string_view text);
Str UpperText(std::string_view text);
bool FileExists(std::string_view name);

}  // namespace kit
