// The sysop's two-line status bar on local rows 24 and 25: ten pages of two
// texts with placeholders ~R ~S ~C ~A ~B expanded at every redraw.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/io/text.h"

namespace kit {

void DrawStatusBar();
void SelectStatusPage(std::uint8_t page);
void BuildStatusPages();
Text<78> ExpandPlaceholders(std::string_view line);

}  // namespace kit
