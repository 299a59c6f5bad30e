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

kit::Str WorkFileName();
void EnterMessage();
void SaveMessage();
// The ANSI, plain and AVATAR message files from the work file, all three
// replaced together.
void WriteDisplayFiles();
// The same from the lines given, through a work file of their own.
void WriteDisplayFilesOf(const std::vector<std::string>& lines);
// The lock every save into the message files' directory holds, waited for a
// bounded time; Close(handle) lets go of it. False when it cannot be had.
bool TakeSaveLock(std::string_view firstFile, platform::FileHandle& handle);
// Finishes a save that a killed door left half done, so the three message
// files agree before anyone is shown one.
void RecoverInterruptedSave();
kit::Str BlankControls(std::string_view text);
// A line as the message files may hold it, whoever wrote it: control
// characters blanked, and only the colour and cursor escapes kept.
kit::Str StoredLine(std::string_view text);

}  // namespace app
