#include "app/relay_log.h"

#include <string>

#include "app/termination.h"
#include "kit/ftn/dates.h"
#include "kit/io/helpers.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/files/text_file.h"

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
  LogLine(text);
  platform::TextFile log;
  platform::OpenMode mode = kit::FileExists(kNetLogName) ? platform::OpenMode::Append : platform::OpenMode::Rewrite;
  if (platform::OpenText(log, kNetLogName, mode) != platform::kOk) return;
  platform::WriteLine(log, NowText() + "  " + std::string(text));
  platform::CloseText(log);
}

void Say(std::string_view text) {
  platform::ConsoleWrite(text);
  platform::ConsoleWrite("\n");
}

}  // namespace app
