// The way out: Quit and Log off, the exit hook, the message of each exit code,
// the activity log and the error log VEXO_ERR.LOG.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/io/text.h"
#include "platform/runtime.h"

namespace app {

// Runs a step of the way out whose failure is not reported further: a fault
// inside it (a log that cannot be written) neither ends the shutdown nor
// changes the exit code.
template <typename Step>
void Quietly(Step step) {
  platform::RunState saved = platform::Run();
  try {
    step();
  } catch (const platform::HaltRequest&) {
  }
  platform::Run() = saved;
}

void QuitToBbs();
void LogOffCaller();
void DoorShutdown();
void TerminationReport(std::uint8_t code);
kit::Str LogPrefix();
// One line to the activity log when it is open, the prefix included.
void LogLine(std::string_view text);
// Lines as they are, in one entry; held in memory while Door.HoldLog is on.
void AppendToLog(const std::vector<std::string>& lines);
// The held lines go to the log, and later ones straight to it.
void ReleaseLog();
// Says what a run-time fault about to be raised is about: on the local screen
// now, and in VEXO_ERR.LOG after the fault's own lines, since under a BBS
// daemon nobody may be watching the screen.
void ReportFaultDetail(std::string_view text);
// A disk error's file and reason, in the activity log and VEXO_ERR.LOG.
void LogDiskError(std::string_view line);

}  // namespace app
