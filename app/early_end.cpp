// A BBS in connect-back mode may throw the door's standard error away, and
// one that runs its doors on a pty may give them that pty as standard error,
// so the caller would read the door's lines for the sysop. The lines are
// heard as they are written; those the sysop could not see, and at an early
// end all of them with the reason, are written to the activity log and to
// VEXO_ERR.LOG beside the configuration file, which the sysop finds whatever
// directory the BBS started the door in.
#include "app/early_end.h"

#include <string>
#include <vector>

#include "app/door_state.h"
#include "app/termination.h"
#include "app/text_utils.h"
#include "kit/io/helpers.h"
#include "kit/io/kit_startup.h"
#include "platform/environment.h"
#include "platform/files/text_file.h"
#include "platform/runtime.h"

namespace app {

using kit::Join;
using kit::Str;

namespace {

// The lines of a run kept for an early end: a start-up says a few, a flood
// of them keeps its last.
constexpr std::size_t kMostKept = 32;

struct HeardLine {
  std::string text;
  bool shown = false;
};

struct Heard {
  std::vector<HeardLine> lines;
  bool begun = false;
} heard;

// A line may quote a drop file or a variable.
std::string Printable(std::string_view text) { return CaretForm(text.substr(0, 255)); }

Str ErrorLogName() {
  std::string configuration = platform::ParamStr(1);
  std::size_t cut = configuration.find_last_of("\\/:");
  std::string directory = cut == std::string::npos ? std::string() : configuration.substr(0, cut + 1);
  return Str(directory + "VEXO_ERR.LOG");
}

void AppendToErrorLog(const std::vector<std::string>& lines) {
  Str name = ErrorLogName();
  platform::TextFile log;
  platform::OpenMode mode = kit::FileExists(name) ? platform::OpenMode::Append : platform::OpenMode::Rewrite;
  if (platform::OpenText(log, name, mode) != platform::kOk) return;
  for (const std::string& line : lines) platform::WriteLine(log, line);
  platform::CloseText(log);
}

void LogLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) LogLine(line);
}

}  // namespace

void TakeLogSwitch() {
  if (Door.LogOpen) return;
  for (int i = 2; i <= platform::ParamCount(); ++i) {
    Str upper = kit::UpperText(Str(platform::ParamStr(i)));
    std::string_view u = upper.View();
    if (u.substr(0, 2) != "/L" || u.substr(0, 5) == "/LANG" || u.size() == 2) continue;
    Door.LogPath = u.substr(2);
    Door.LogOpen = true;
  }
}

namespace {

std::string Stamp() {
  return Join({kit::DateText(), " ", kit::TimeText(), "  ", kDoorName}).Str();
}

void Hear(std::string_view text, bool shown) {
  std::string line = Printable(text);
  if (!shown && heard.begun) {
    Quietly([&] {
      LogLine("vexo: " + line);
      AppendToErrorLog({Stamp() + " - vexo: " + line});
    });
    return;
  }
  if (heard.lines.size() == kMostKept) heard.lines.erase(heard.lines.begin());
  heard.lines.push_back({line, shown});
}

}  // namespace

void HearSysopLines() {
  heard = {};
  platform::ListenToSysopLines(Hear);
}

void CallBegins() {
  heard.begun = true;
  std::vector<std::string> unseen;
  for (const HeardLine& line : heard.lines)
    if (!line.shown) unseen.push_back("vexo: " + line.text);
  heard.lines.clear();
  if (unseen.empty()) return;

  Quietly([&] { LogLines(unseen); });
  for (std::string& line : unseen) line = Stamp() + " - " + line;
  Quietly([&] { AppendToErrorLog(unseen); });
}

bool CallHasBegun() { return heard.begun; }

void ReportEarlyEnd(std::uint8_t code, std::string_view localLine, bool logged) {
  // A caller refused because another node has the door is the door working
  // as it should, and logs itself.
  if (heard.begun || code == 0 || code == 13 || code == 14) return;

  std::vector<std::string> reasons;
  for (const HeardLine& line : heard.lines) reasons.push_back("vexo: " + line.text);
  std::string local = Printable(localLine);
  // The local line's bell has no place in a log.
  while (local.substr(0, 2) == "^G") local.erase(0, 2);

  std::vector<std::string> forLog = reasons;
  if (!local.empty() && !logged) forLog.push_back(local);
  forLog.push_back(Join({"The call did not begin: exit code ", NumberText(code)}).Str());
  Quietly([&] {
    TakeLogSwitch();
    LogLines(forLog);
  });

  std::vector<std::string> forErrorLog{Stamp() + " - the call did not begin: exit code " + NumberText(code).Str()};
  for (const std::string& line : reasons) forErrorLog.push_back("  " + line);
  if (!local.empty()) forErrorLog.push_back("  " + local);
  Quietly([&] { AppendToErrorLog(forErrorLog); });
}

}  // namespace app
