// The debug log KQ_Debug.Log in the current directory. Each line is opened,
// written and closed on its own, so the log is complete up to the last line
// even when the door is stopped abruptly.
#include "kit/io/debug_log.h"

#include "kit/bbs/door_context.h"
#include "kit/io/kit_startup.h"
#include "platform/files/files.h"
#include "platform/runtime.h"
#include "platform/files/text_file.h"

namespace kit {

namespace {
constexpr std::string_view kDebugLogName = "KQ_Debug.Log";
}

void DebugLogLine(std::string_view text) {
  if (!Kit.DebugLog) return;

  platform::TextFile log;
  if (platform::OpenText(log, kDebugLogName, platform::OpenMode::Append) != platform::kOk) {
    int error = platform::OpenText(log, kDebugLogName, platform::OpenMode::Rewrite);
    if (error != platform::kOk) platform::RunError(static_cast<std::uint16_t>(error));
  }

  Str line = Join({DateText(), "  ", TimeText(), "   ", text});
  platform::WriteLine(log, line);

  platform::CloseText(log);
}

}  // namespace kit
