#include "app/relay_commands.h"

#include <string>
#include <vector>

#include "app/config.h"
#include "app/history.h"
#include "app/messages.h"
#include "app/net_config.h"
#include "app/prompts.h"
#include "app/relay_log.h"
#include "app/relay_toss.h"
#include "app/text_utils.h"
#include "kit/io/helpers.h"
#include "platform/files/files.h"
#include "platform/runtime.h"

namespace app {

namespace {

[[noreturn]] void ListHistory() {
  // Under the lock: a damaged history is set aside by whoever reads it first.
  int lock = LockHistory();
  std::vector<HistoryEntry> history = ReadHistory();
  if (lock >= 0) platform::Close(lock);
  if (history.empty()) {
    Say("no messages in the history");
    platform::Halt(platform::kNormalEnd);
  }
  for (std::size_t i = history.size(); i-- > 0;) {
    const HistoryEntry& e = history[i];
    // Each field to its own width, so the line keeps every column.
    auto field = [](std::string_view text, std::size_t width) { return std::string(ShownText(text, width).View()); };
    std::string line = std::to_string(history.size() - i) + (i + 1 == history.size() ? "* " : "  ") +
                       field(e.Date, 20) + "  " + field(e.From, 36) + "  " +
                       (e.Local ? std::string("(here)") : field(e.Bbs, 60)) + "  " +
                       (e.Lines.empty() ? std::string("(empty)") : field(e.Lines.front(), 79));
    if (e.Pending) line += "  [not yet sent]";
    Say(line);
  }
  platform::Halt(platform::kNormalEnd);
}

[[noreturn]] void RemoveCurrent() {
  int lock = LockHistory();
  if (lock < 0) {
    Say("the history is locked by another process that lets nobody in (VEXOHIST.LCK)");
    platform::Halt(kCommandFailed);
  }
  // One step, finishing first what a killed run left.
  FileStep step(false);
  std::vector<HistoryEntry> history = ReadHistory();
  if (history.empty()) {
    platform::Close(lock);
    Say("no message to take down: the history is empty");
    platform::Halt(kCommandFailed);
  }
  HistoryEntry removed = history.back();
  history.pop_back();
  ShowEntry(history.empty() ? nullptr : &history.back());
  if (!WriteHistory(history)) {
    Say("the history cannot be written in the door's directory");
    platform::Halt(kCommandFailed);
  }
  step.Commit();
  platform::Close(lock);
  std::string back = history.empty() ? std::string("no message is shown now")
                                     : "the message of " + ShownAuthor(history.back()) + " is back";
  NetLog("Sysop took down the message of " + ShownAuthor(removed) + " (" + removed.MessageId + "); " + back + ".");
  Say("took down the message of " + ShownAuthor(removed) + "; " + back);
  platform::Halt(platform::kNormalEnd);
}

}  // namespace

void NetCommandMain() {
  std::string mode = platform::ParamStr(1);
  if (platform::ParamCount() > 2) {
    Say("usage: vexo --toss|--history|--remove [<door directory>]");
    platform::Halt(kCommandUsage);
  }
  std::string dir = platform::ParamCount() == 2 ? platform::ParamStr(2) : std::string();
  if (!dir.empty() && platform::ChangeDir(dir) != platform::kOk) {
    Say("the door directory " + dir + " cannot be entered");
    platform::Halt(kCommandFailed);
  }
  if (!kit::FileExists("VEXO.CFG")) {
    Say("no VEXO.CFG in the door directory");
    platform::Halt(kCommandFailed);
  }
  ReadConfig("VEXO.CFG");
  DefaultPrompts();
  ReadNetConfig();
  if (mode == "--toss" && !Net.On) {
    Say(std::string("no ") + kNetConfigName + " in the door directory: the door is on no network");
    platform::Halt(kNotOnNetwork);
  }
  if (mode == "--toss") Toss();
  else if (mode == "--history") ListHistory();
  else RemoveCurrent();
}

}  // namespace app
