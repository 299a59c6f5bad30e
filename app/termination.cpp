// The way out. Every end of the process, the normal one included, comes
// through DoorShutdown, which the kit's exit procedure calls last: it either
// reports a run-time fault (and leaves the rest alone, as a crashed run would)
// or erases the work file, reports the exit code, closes the activity log and
// lets go of the in-use marker.
#include "app/termination.h"

#include "app/config.h"
#include "app/door_state.h"
#include "app/early_end.h"
#include "app/messages.h"
#include "app/text_utils.h"
#include "kit/bbs/door_context.h"
#include "kit/bbs/in_use.h"
#include "kit/io/fossil.h"
#include "kit/io/helpers.h"
#include "kit/io/output.h"
#include "platform/environment.h"
#include "platform/files/files.h"
#include "platform/runtime.h"
#include "platform/serial/serial.h"
#include "platform/files/text_file.h"

namespace app {

using kit::Join;
using kit::Kit;
using kit::Str;

namespace {

constexpr const char* kBlock = "\xFE ";

enum class LogOrder { None, LogFirst, LocalFirst };

struct ExitMessage {
  std::uint8_t code;
  LogOrder order;
  const char* logLine;  // nullptr: no log line
  const char* localLine;  // nullptr: no local line
};

// The inactivity, drop-file and configuration codes compose their texts from the run; their entries hold the
// fixed parts.
const ExitMessage kExitMessages[] = {
    {platform::kNormalEnd, LogOrder::None, nullptr, "Normal Program Termination"},
    {platform::kCarrierLost, LogOrder::LogFirst, "Carrier Lost.  Returning to BBS.", "Carrier Lost"},
    {platform::kTimeUsedUp, LogOrder::None, nullptr, "Time Limit Exceeded"},
    {platform::kIdleTooLong, LogOrder::LogFirst, "User Inactivity Timeout: ", "User Inactivity Timeout"},
    {platform::kNoDropFile, LogOrder::None, nullptr, "DORINFO"},
    {platform::kDiskError, LogOrder::None, nullptr, "Disk Error -- Program Terminating"},
    {platform::kTransmitTimeout, LogOrder::None, nullptr, "CTS Timeout -- Program Terminating"},
    {platform::kCannotOpenConfig, LogOrder::None, nullptr, "Error Reading "},
    {platform::kUsageShown, LogOrder::None, nullptr, nullptr},
    {platform::kInUseElsewhere, LogOrder::LocalFirst, "V.E.X.O. is in use on another node -- terminating.",
     "V.E.X.O. is in use on another node!  Program Terminating."},
};

const ExitMessage* FindExitMessage(std::uint8_t code) {
  for (const ExitMessage& m : kExitMessages)
    if (m.code == code) return &m;
  return nullptr;
}

Str LocalLineFor(const ExitMessage& m) {
  Str line = Join({kBlock, m.localLine});
  if (m.code == platform::kNoDropFile) line += Join({Kit.Node, ".DEF file not found!"});
  if (m.code == platform::kCannotOpenConfig) line += Join({platform::ParamStr(1), " -- Program Terminating"});
  return line;
}

Str LogLineFor(const ExitMessage& m) {
  Str line = m.logLine;
  if (m.code == platform::kIdleTooLong) line += Join({NumberText(Kit.InactivityLimit), " Minutes"});
  return line;
}

// The file a fault or a disk error came from, named as the configuration's
// faults name their line: a sysop reading the report knows what to mend.
Str FailedFileLine(const platform::RunState& run) {
  return Join({kBlock, run.faultFile, ": ", run.faultReason});
}

void CloseActivityLog() {
  Door.LogOpen = false;
  if (Door.ActivityLog.open) Quietly([] { platform::CloseText(Door.ActivityLog); });
}

void ReportRunTimeFault() {
  const platform::RunState fault = platform::Run();
  Str number = NumberText(fault.exitCode);
  Str segment = NumberText(fault.errorSegment);
  Str offset = NumberText(fault.errorOffset);

  platform::TextFile errorLog;
  int opened = platform::OpenText(errorLog, "VEXO_ERR.LOG",
                                  kit::FileExists("VEXO_ERR.LOG") ? platform::OpenMode::Append
                                                                  : platform::OpenMode::Rewrite);

  if (!fault.faultFile.empty()) kit::LocalReport(FailedFileLine(fault));
  kit::LocalReport("Run-time error occurred");
  kit::LocalReport(Join({"Exitcode = ", number}));
  kit::LocalReport("Address of error:");
  kit::LocalReport(Join({"  Segment: ", segment}));
  kit::LocalReport(Join({"  Offset:  ", offset}));

  if (opened == platform::kOk) {
    Quietly([&] {
      platform::WriteLine(errorLog, Join({kDoorName, " - A Run-Time Error Has Occurred"}));
      platform::WriteLine(errorLog, "Please check your setup and/or notify the author immediately!");
      platform::WriteLine(errorLog, Join({"Exitcode: ", number}));
      platform::WriteLine(errorLog, " Address:");
      platform::WriteLine(errorLog, Join({"  Segment: ", segment}));
      platform::WriteLine(errorLog, Join({"  Offset:  ", offset}));
      if (!fault.faultFile.empty()) platform::WriteLine(errorLog, FailedFileLine(fault));
      if (!Door.FaultDetail.empty()) platform::WriteLine(errorLog, Door.FaultDetail);
      platform::CloseText(errorLog);
    });
  }

  if (!CallHasBegun()) TakeLogSwitch();
  if (Door.LogOpen) {
    Quietly([&] {
      LogLine("V.E.X.O. - A Runtime Error Has Occurred");
      LogLine(Join({"ExitCode (TP) = ", number, " - More info in VEXO_ERR.LOG."}));
      LogLine("Check your setup and/or notify the author immediately!");
    });
    CloseActivityLog();
  }

  platform::Run().faultReported = true;
}

void SayGoodbye(std::string_view opening, std::string_view closing) {
  kit::NewLine();
  kit::NewLine();
  kit::SendText(0, 11, 0, opening);
  kit::SendText(0, 14, 0, Config.ConfigBbsName);
  kit::SendLine(0, 11, 0, closing);
  kit::SetColor(0, 7, 0);
}

}  // namespace

Str LogPrefix() { return Join({"> ", TimePicture("hh:mm:ss"), "  V.E.X.O. - "}); }

void LogLine(std::string_view text) { AppendToLog({std::string(Join({LogPrefix(), text}).View())}); }

// The log is open only while an entry is written: nodes on several hosts may
// share it on a network filesystem, where a file one client holds open can
// make another host's append wait (half a minute on MooseFS).
void AppendToLog(const std::vector<std::string>& lines) {
  if (!Door.LogOpen) return;
  if (Door.HoldLog) {
    Door.HeldLog.insert(Door.HeldLog.end(), lines.begin(), lines.end());
    return;
  }
  platform::OpenMode mode =
      kit::FileExists(Door.LogPath) ? platform::OpenMode::Append : platform::OpenMode::Rewrite;
  if (int error = platform::OpenText(Door.ActivityLog, Door.LogPath, mode); error != platform::kOk) {
    platform::SysopNote(Join({"the activity log ", Door.LogPath, " cannot be opened (error ",
                              NumberText(error), "): an entry is not logged"}));
    return;
  }
  for (const std::string& line : lines) platform::WriteLine(Door.ActivityLog, line);
  platform::CloseText(Door.ActivityLog);
}

void LogDiskError(std::string_view line) {
  LogLine(Join({"Disk Error -- ", line}));
  platform::TextFile errorLog;
  if (platform::OpenText(errorLog, "VEXO_ERR.LOG",
                         kit::FileExists("VEXO_ERR.LOG") ? platform::OpenMode::Append : platform::OpenMode::Rewrite) !=
      platform::kOk)
    return;
  platform::WriteLine(errorLog, Join({LogPrefix(), "Disk Error -- ", line}));
  platform::CloseText(errorLog);
}

void ReleaseLog() {
  if (!Door.HoldLog) return;
  Door.HoldLog = false;
  std::vector<std::string> held;
  held.swap(Door.HeldLog);
  if (!held.empty()) AppendToLog(held);
}

void ReportFaultDetail(std::string_view text) {
  Door.FaultDetail = text;
  kit::LocalReport(Join({kBlock, text}));
}

void QuitToBbs() {
  SayGoodbye("Returning you to ", ", please wait ...");
  Door.DoorDone = true;
}

// The hang-up is the last thing of the way out, after the report, the log,
// the marker and the work file: a BBS that ends the door as its line drops
// then finds all of it done, and the call ends as a log-off, with code 0.
// A line the BBS holds (standard input and output) the door cannot drop:
// the caller goes back to the BBS as with Quit, and the log says so.
void LogOffCaller() {
  SayGoodbye("Thanks for calling ", "... Call again soon!");
  LogLine("User selected to log off.");
  if (platform::CallerCanBeHungUp(Kit.ComPort)) {
    kit::HangUpAtExit();
  } else {
    LogLine("The BBS holds the line (stdio): not hung up, returning to BBS.");
  }
  Door.DoorDone = true;
}

void DoorShutdown() {
  Quietly([] { ReleaseLog(); });
  if (platform::Run().faulted && !platform::Run().faultReported) {
    ReportRunTimeFault();
    return;
  }
  TerminationReport(static_cast<std::uint8_t>(platform::Run().exitCode & 0xFF));
}

void TerminationReport(std::uint8_t code) {
  // Before the drop file is looked for there is no node, so no work file.
  if (!Kit.Node.empty()) {
    Str work = WorkFileName();
    // Only a file: whatever else stands under the name is not the door's.
    if (platform::KindOf(work) == platform::EntryKind::File && platform::Erase(work) == platform::kOk)
      kit::LocalReport(Join({kBlock, "Erasing Data File (", work, ")"}));
  }

  const platform::RunState& run = platform::Run();
  if ((code == platform::kDiskError || code == platform::kCannotOpenConfig) && !run.faultFile.empty()) kit::LocalReport(FailedFileLine(run));
  // A save that could not be made is the sysop's to mend, and the screen is
  // gone when the sysop looks.
  if (code == platform::kDiskError && !run.faultFile.empty())
    Quietly([&] { LogDiskError(Join({run.faultFile, ": ", run.faultReason})); });

  const ExitMessage* m = FindExitMessage(code);
  if (m) {
    if (m->order == LogOrder::LogFirst) Quietly([&] { LogLine(LogLineFor(*m)); });
    if (m->localLine) kit::LocalReport(LocalLineFor(*m));
    if (m->order == LogOrder::LocalFirst) Quietly([&] { LogLine(LogLineFor(*m)); });
  }
  ReportEarlyEnd(code, m && m->localLine ? LocalLineFor(*m) : Str(), m && m->order != LogOrder::None);

  if (Door.LogOpen) {
    CloseActivityLog();
    kit::LocalReport(Join({kBlock, "Closing Log File (", Door.LogPath, ")"}));
  }

  kit::ReleaseDoorInUse();
}

}  // namespace app
