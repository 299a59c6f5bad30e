// The door's main program: the kit comes up, the configuration and the drop
// file are read, the serial driver must answer, the switches and the language
// file are taken, the in-use marker is claimed, the title is shown, and the
// command loop runs until the caller leaves. Every way out goes through the
// kit's exit procedure and DoorShutdown.
#include "app/door_main.h"

#include "app/config.h"
#include "app/door_state.h"
#include "app/early_end.h"
#include "app/messages.h"
#include "app/net_config.h"
#include "app/prompts.h"
#include "app/read_message.h"
#include "app/screens.h"
#include "app/termination.h"
#include "app/text_utils.h"
#include "kit/bbs/door_context.h"
#include "kit/bbs/dorinfo.h"
#include "kit/bbs/in_use.h"
#include "kit/io/debug_log.h"
#include "kit/io/fossil.h"
#include "kit/io/helpers.h"
#include "kit/io/input.h"
#include "kit/io/kit_startup.h"
#include "kit/io/output.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/environment.h"
#include "platform/runtime.h"
#include "platform/files/text_file.h"
#include "platform/serial/serial.h"
#include "platform/watch/watch.h"

namespace app {

using kit::Join;
using kit::Kit;
using kit::Str;

namespace {

const char* const kUsageLines[] = {
    "",
    "  " VEXO_TITLE,
    nullptr,  // the copyright line
    "",
    "  Usage:   VEXO.EXE <Configuration File> [Parameters]",
    "",
    "  Parameters:",
    "  \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD",
    "      /E allows extended IBM ASCII in messages",
    "      /G<Key> allows the user to have the OPTION of logging off",
    "      /L<Logpath> allows LOGGING OF ACTIVITY to a text file",
    "  [*] /LANGxxx allows you to select a language file",
    "      /M tells V.E.X.O. that it is running multi-node",
    "      /W displays VEXO_SCR.A?? instead of the hard-coded screen",
    "  [*] /NOCA makes V.E.X.O. ignore the ^A (refer to documentation)",
    "",
    "  A [*] signifies that the feature is new in this release.",
    "",
    "  Examples:",
    "  \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD",
    "      VEXO.EXE VEXO.CFG /E /W /Lc:\\bbs\\system.log /GG /M",
    "      VEXO.EXE VEXO.CFG /LANG2 /W /NOCA",
    "",
};

struct ErrorName {
  int number;
  const char* text;
};

constexpr ErrorName kErrorNames[] = {
    {platform::kFileNotFound, "file not found"},
    {platform::kPathNotFound, "path not found"},
    {platform::kTooManyOpenFiles, "too many open files"},
    {platform::kAccessDenied, "access denied"},
};

Str ErrorText(int number) {
  for (const ErrorName& e : kErrorNames)
    if (e.number == number) return e.text;
  return Join({"error ", NumberText(number)});
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The door goes on without a log; only the sysop can mend the path.
bool ActivityLogOpens() {
  platform::OpenMode mode =
      kit::FileExists(Door.LogPath) ? platform::OpenMode::Append : platform::OpenMode::Rewrite;
  int error = platform::OpenText(Door.ActivityLog, Door.LogPath, mode);
  if (error == platform::kOk) {
    platform::CloseText(Door.ActivityLog);
    return true;
  }
  platform::SysopNote(Join({"the activity log ", Door.LogPath, " cannot be opened (", ErrorText(error),
                            "): the door runs without a log"}));
  return false;
}

void OpenActivityLog(const Str& upper) {
  Door.LogOpen = false;
  Door.LogPath = upper.View().substr(2);
  // "/L" with nothing after it names no file: the door runs without a log.
  if (Door.LogPath.empty()) return;
  // While the log is held its first append finds out whether it opens.
  Door.LogOpen = true;
  if (!Door.HoldLog) Door.LogOpen = ActivityLogOpens();
  LogLine(Join({kit::ProperName(Kit.UserName), " on-line."}));
}

// /D<path> names the drop file itself; the last one given counts. The path
// keeps its letter case, which a Linux directory may need.
std::string DropFileSwitch() {
  std::string named;
  for (int i = 2; i <= platform::ParamCount(); ++i) {
    std::string p = platform::ParamStr(i);
    if (p.size() >= 2 && p[0] == '/' && (p[1] == 'D' || p[1] == 'd')) named = p.substr(2);
  }
  return named;
}

void RunCommand(int number) {
  switch (number) {
    case 1:
      EnterMessage();
      SaveMessage();
      break;
    case 2:
      ShowCurrentMessage();
      break;
    case 3:
      QuitToBbs();
      break;
    case 4:
      if (Door.LogOffAllowed) LogOffCaller();
      break;
    default:
      break;
  }
}

}  // namespace

std::vector<std::string> UsageScreen() {
  std::vector<std::string> lines;
  for (const char* line : kUsageLines) lines.push_back(line ? line : "  " + std::string(kCopyrightLine));
  return lines;
}

void ShowUsage() {
  platform::ClrScr();
  for (const std::string& line : UsageScreen()) kit::LocalReport(line);
  platform::Halt(platform::kUsageShown);
}

void ReadSwitches() {
  bool utf8Caller = false;
  bool askTerminal = false;

  for (int i = 2; i <= platform::ParamCount(); ++i) {
    Str p = platform::ParamStr(i);
    Str u = kit::UpperText(p);

    if (u == "/NOCA") Door.NoCtrlA = true;
    if (u == "/E") Kit.AnyCharInput = true;
    if (u == "/UTF8") utf8Caller = true;
    if (u == "/AUTOUTF8") askTerminal = true;

    if (UpperCase437(p.View().substr(0, 5)) == "/LANG") {
      ParsedNumber n = ParseNumber(p.View().substr(5));
      Door.LanguageNumber = n.ok ? n.value : 1;
      continue;
    }
    if (StartsWith(u, "/L")) OpenActivityLog(u);

    if (u == "/W") {
      if (kit::FileExists("VEXO_SCR.ANS") && kit::FileExists("VEXO_SCR.ASC"))
        Door.UseTitleFile = true;
      if (!Door.UseTitleFile) LogLine("ERROR: Missing VEXO_SCR.A??");
    }

    if (StartsWith(u, "/G")) {
      Door.LogOffAllowed = true;
      Door.LogOffKey = u.size() >= 3 ? static_cast<char>(UpCase437(u.Byte(2))) : '\0';
    }
  }

  // The caller link does the translating, below everything that sends or
  // reads, so the door goes on speaking code page 437 to everyone. Only an
  // ANSI terminal can be asked: a plain one would show the question.
  if (Kit.LocalMode) return;
  if (utf8Caller) {
    platform::SetCallerUtf8(Kit.ComPort);
  } else if (askTerminal && Kit.GraphicsMode == 1) {
    bool found = platform::AskCallerUtf8(Kit.ComPort);
    kit::DebugLogLine(found ? "Caller's terminal answered as UTF-8" : "Caller's terminal taken as code page 437");
  }
}

void CommandLoop() {
  while (!Door.DoorDone) {
    kit::SetHotKeys(true, kit::MakeKeySet(Door.CommandKeys));

    ShowMenu();

    std::size_t position = std::string_view::npos;
    char key = 0;
    while (position == std::string_view::npos) {
      key = static_cast<char>(UpCase437(kit::GetKey()));
      position = Door.CommandKeys.View().find(key);
    }

    kit::ClearHotKeys();

    kit::SendLine(0, 15, 0, std::string_view(&key, 1));

    RunCommand(static_cast<int>(position) + 1);
  }
}

void DoorMain() {
  HearSysopLines();
  kit::KitStartup();

  Door = DoorState{};
  Door.LanguageNumber = 1;
  Kit.ExitHook = DoorShutdown;
  Kit.AnyCharInput = false;

  if (platform::ParamCount() == 0) ShowUsage();

  platform::ClrScr();
  ReadConfig(platform::ParamStr(1));
  ReadNetConfig();

  Kit.StatusLineOn = true;
  Kit.DoorName = kDoorName;
  Kit.StatusTop[9] = CenterText(kTitleLine, 80);
  Kit.StatusBottom[9] = CenterText(kCopyrightLine, 80);

  // The configuration's node serves until the drop file names one.
  std::string_view node(&Config.NodeChar, 1);
  Kit.Node = node;
  if (std::string named = DropFileSwitch(); !named.empty())
    kit::GetDropFile(node, named);
  else
    kit::GetDorinfo(node, kit::ProvenPath(Config.DropFilePath));
  // Only the drop file settles the node, which names the socket as it names
  // the work file.
  platform::OfferScreen(Kit.Node.View());

  if (!kit::FossilPresent()) {
    kit::LocalReport("\x07\xFE WARNING!  Fossil Driver NOT detected!!");
    platform::Halt(platform::kNoSerialDriver);
  }

  Door.InCall = true;
  Door.HoldLog = true;
  ReadSwitches();

  LoadPrompts();

  if (Door.LogOffAllowed &&
      (Door.LogOffKey == 0 || Door.LogOffKey == Prompts.EnterKey ||
       Door.LogOffKey == Prompts.ReadKey || Door.LogOffKey == Prompts.QuitKey))
    Door.LogOffKey = 'G';

  Kit.InUseFile = kInUseFileName;
  bool inUse = kit::CheckDoorInUse();
  // A refused caller has been told; what is said reaches the caller before
  // the log is written.
  platform::ShowOutput();
  if (Door.LogOpen) Door.LogOpen = ActivityLogOpens();
  ReleaseLog();
  if (kit::Str note = kit::InUseNote(); !note.empty()) LogLine(note);
  if (inUse) platform::Halt(platform::kInUseElsewhere);
  RecoverInterruptedSave();

  CallBegins();
  ShowTitle();

  Door.CommandKeys.Clear();
  Door.CommandKeys += Prompts.EnterKey;
  Door.CommandKeys += Prompts.ReadKey;
  Door.CommandKeys += Prompts.QuitKey;
  Door.CommandKeys += Door.LogOffKey;

  CommandLoop();
}

}  // namespace app
