// Every text the door shows in its own screens and every command key, from the
// built-in English table or a language file VEXOLANG.<n> of 21 lines.
#pragma once

#include "kit/io/text.h"

namespace app {

struct PromptTable {
  char YesKey = 0;
  char NoKey = 0;
  char EnterKey = 0;
  char ReadKey = 0;
  char QuitKey = 0;
  char GraphicsFrameChar = 0;
  char PlainFrameChar = 0;
  kit::Text<40> PromptText;
  kit::Text<40> ReadText;
  kit::Text<40> EnterText;
  kit::Text<40> QuitText;
  kit::Text<40> LogOffText;
  kit::Text<79> EntryHelpText;
  kit::Text<79> PauseText;
  kit::Text<79> NoMessageText;
  kit::Text<79> SaveText;
  kit::Text<40> SavingText;
  kit::Text<40> SavedText;
  kit::Text<40> AbortedText;
  kit::Text<40> SaysText;
  kit::Text<40> PresentsText;
};

extern PromptTable Prompts;

void LoadPrompts();
void DefaultPrompts();

}  // namespace app
