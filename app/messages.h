// Entering a message into the work file VEXO_<node>.DAT and saving it as the
// ANSI, plain and AVATAR message display files.
#pragma once

#include <cstdint>
#include <memory>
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
// One step of the door's files (a save, a toss, a removal), made whole or
// not at all: each file it changes is written beside the one it replaces,
// and once all are on the disk the step's record, in the save lock's file,
// lists the renames and erasures, which are then made. The next run of any
// kind makes what a killed step recorded and erases what it left beside the
// files. The step holds the save lock from its making (after the history
// lock, where it takes both) to its end; a step ended without Commit (a
// Halt) leaves nothing of what it wrote.
struct FileStep {
  explicit FileStep(bool inCall);
  ~FileStep();
  FileStep(const FileStep&) = delete;
  FileStep& operator=(const FileStep&) = delete;
  void Commit();
  struct Work;
  std::unique_ptr<Work> work;
};
// Whether a step is open; the writers below join it.
bool StepOpen();
// A file the step replaces: what a killed step left beside it goes.
void StepBeside(const std::string& name);
// A file written beside `target`, to take its place; a packet for the
// outbound goes `first`.
void StepReplace(const std::string& temporary, const std::string& target, bool first = false);
void StepErase(const std::string& name);
// The busy flag about to be taken for the packet, with the text it will
// hold: let go of with the step, or by the next run when the step is killed
// (an empty name: let go of already, with no packet in the step).
void StepFlag(const std::string& busy, const std::string& text);
kit::Str BlankControls(std::string_view text);
// A line as the message files may hold it, whoever wrote it: control
// characters blanked, colour codes kept, a cursor-forward the blanks it
// moves over, and no other escape.
kit::Str StoredLine(std::string_view text);

}  // namespace app
