// Reading the current message: the display file of the caller's kind, shown
// through the kit's display-file reader. Without /NOCA any pause comes from a
// code in the file's own footer; with it the door pauses itself.
#include "app/read_message.h"

#include "app/config.h"
#include "app/door_state.h"
#include "app/prompts.h"
#include "app/text_utils.h"
#include "kit/bbs/door_context.h"
#include "kit/bbs/show_file.h"
#include "kit/io/helpers.h"
#include "kit/io/input.h"

namespace app {

using kit::Kit;

void ShowCurrentMessage() {
  bool ansi = Kit.GraphicsMode != 0;
  const kit::Text<255>& file = ansi ? Config.AnsiMessageFile : Config.PlainMessageFile;

  if (!kit::FileExists(file)) {
    kit::PromptKey(Prompts.NoMessageText, ansi ? 14 : 7);
    return;
  }

  kit::ShowFile(0, 0, 0, file, "");

  if (Door.NoCtrlA) kit::PromptKey(CenterText(Prompts.PauseText, 79), ansi ? Config.FooterColor : 7);
}

}  // namespace app
