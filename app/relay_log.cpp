#include "app/relay_log.h"

#include <string>

#include "app/termination.h"
#include "app/text_utils.h"
#include "kit/ftn/dates.h"
#include "kit/io/helpers.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/console/cp437.h"
#include "platform/environment.h"
#include "platform/files/text_file.h"
#include "platform/runtime.h"

namespace app {

namespace {

using kit::ftn::Two;

std::string NowText() {
  platform::Date d = platform::GetDate();
  platform::TimeOfDay t = platform::GetTime();
  return std::to_string(d.year) + "-" + Two(d.month) + "-" + Two(d.day) + " " + Two(t.hour) + ":" +
         Two(t.minute) + ":" + Two(t.second);
}

}  // namespace

void NetLog(std::string_view text) {
  kit::Str shown = ShownText(text);
  LogLine(shown);
  platform::TextFile log;
  platform::OpenMode mode = kit::FileExists(kNetLogName) ? platform::OpenMode::Append : platform::OpenMode::Rewrite;
  if (platform::OpenText(log, kNetLogName, mode) != platform::kOk) return;
  platform::WriteLine(log, NowText() + "  " + std::string(shown.View()));
  platform::CloseText(log);
}

void ReportNetTrouble(std::string_view text) {
  NetLog(text);
  if (platform::ParamStr(1).rfind("--", 0) == 0) Say(text);
}

void Say(std::string_view text) {
  kit::Str shown = ShownText(text);
  platform::ConsoleWrite(platform::SysopTextIsUtf8() ? platform::Cp437ToUtf8(shown.View()) : std::string(shown.View()));
  platform::ConsoleWrite("\n");
}

}  // namespace app
