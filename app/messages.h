// Entering a message into the work file VEXO_<node>.DAT and saving it as the
// ANSI, plain and AVATAR message display files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/io/text.h"
#include "platform/files/files.h"

namespace app {

// The editor's longest line; the character that wraps a line with no blank
// to break at makes it one longer.
inline constexpr std::uint8_t kMaxMessageLine = 70;

kit::Str WorkFileName();
void EnterMessage();
void SaveMessage();
// The ANSI, plain and AVATAR message files from the work file, all three
// replaced together.
void WriteDisplayFiles();
// Finishes a save that a killed door left half done, so the three message
// files agree before anyone is shown one.
void RecoverInterruptedSave();
// The lines of the message being saved, from the work file the door holds.
std::vector<std::string> WorkFileLines();
// A message not typed at this door (one tossed in from the network) saved as
// a caller's is: through a work file of its own, into all three files.
void SaveLines(const std::vector<std::string>& lines);
// The three message files erased together, under the save lock.
void EraseDisplayFiles();
kit::Str BlankControls(std::string_view text);
// A line as the message files may hold it, whoever wrote it: control
// characters blanked, colour codes kept, a cursor-forward the blanks it
// moves over, and no other escape.
kit::Str StoredLine(std::string_view text);

}  // namespace app
