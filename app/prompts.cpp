// The prompt table: the built-in English texts and keys, or a language file
// VEXOLANG.<n> of 21 lines in table order, seven one-character key lines and
// then fourteen text lines. A language file replaces the whole table, never
// part of it, except that a key line giving no key keeps the built-in key;
// missing text lines read as empty texts, as a file read to its end gives them.
// A file that is short or gives a key that is no character to type is named on
// standard error, as the caller only sees a strange menu.
#include "app/prompts.h"

#include <array>
#include <string>
#include <string_view>

#include "app/config.h"
#include "app/door_state.h"
#include "app/text_utils.h"
#include "kit/io/helpers.h"
#include "platform/environment.h"
#include "platform/files/files.h"
#include "platform/runtime.h"
#include "platform/files/text_file.h"

namespace app {

PromptTable Prompts;

namespace {

constexpr int kLanguageLines = 21;
constexpr char kDoubleLine = static_cast<char>(205);

// Lines 1 to 7 of a language file, in order.
constexpr std::array<char PromptTable::*, 7> kKeyLines = {
    &PromptTable::YesKey,  &PromptTable::NoKey,          &PromptTable::EnterKey,
    &PromptTable::ReadKey, &PromptTable::QuitKey,        &PromptTable::GraphicsFrameChar,
    &PromptTable::PlainFrameChar,
};

// Assigning through the field's own type keeps the first 40 or 79 characters.
using TextLine = void (*)(PromptTable&, std::string_view);

template <auto Field>
void SetText(PromptTable& table, std::string_view text) {
  table.*Field = text;
}

// Lines 8 to 21, in order.
constexpr std::array<TextLine, 14> kTextLines = {
    SetText<&PromptTable::PromptText>,    SetText<&PromptTable::ReadText>,
    SetText<&PromptTable::EnterText>,     SetText<&PromptTable::QuitText>,
    SetText<&PromptTable::LogOffText>,    SetText<&PromptTable::EntryHelpText>,
    SetText<&PromptTable::PauseText>,     SetText<&PromptTable::NoMessageText>,
    SetText<&PromptTable::SaveText>,      SetText<&PromptTable::SavingText>,
    SetText<&PromptTable::SavedText>,     SetText<&PromptTable::AbortedText>,
    SetText<&PromptTable::SaysText>,      SetText<&PromptTable::PresentsText>,
};

}  // namespace

void DefaultPrompts() {
  using namespace std::string_view_literals;

  Prompts.YesKey = 'Y';
  Prompts.NoKey = 'N';
  Prompts.EnterKey = 'E';
  Prompts.ReadKey = 'R';
  Prompts.QuitKey = 'Q';
  Prompts.GraphicsFrameChar = kDoubleLine;
  Prompts.PlainFrameChar = '-';
  Prompts.PromptText = "Select a Command:"sv;
  Prompts.ReadText = "Read the Current Message"sv;
  Prompts.EnterText = "Enter a New Message"sv;
  Prompts.QuitText = "Quit to the BBS"sv;
  Prompts.LogOffText = "GoodBye & Log off the BBS"sv;
  Prompts.EntryHelpText = kit::Join({"Enter message below.  Maximum of ",
                                     NumberText(Config.MaxLines),
                                     " lines.  Hit Return twice when done."})
                              .View();
  Prompts.PauseText = "Press any key to Continue"sv;
  Prompts.NoMessageText = "There is no message to read.  You could always leave one, though."sv;
  Prompts.SaveText = "Save this message"sv;
  Prompts.SavingText = "Saving Message ..."sv;
  Prompts.SavedText = " Message Saved."sv;
  Prompts.AbortedText = "Message Aborted."sv;
  Prompts.SaysText = "says:"sv;
  Prompts.PresentsText = "Presents"sv;
}

void LoadPrompts() {
  if (Door.LanguageNumber == 0) {
    DefaultPrompts();
    return;
  }

  kit::Str name = kit::Join({"VEXOLANG.", NumberText(Door.LanguageNumber)});
  if (!kit::FileExists(name)) {
    DefaultPrompts();
    return;
  }

  // The file is there, so failing to open it is a broken setup the sysop must
  // see, not a reason to fall back to English without a word.
  platform::TextFile file;
  int error = platform::OpenText(file, name, platform::OpenMode::Read);
  if (error != platform::kOk) platform::RunError(static_cast<std::uint16_t>(error));

  // A key line that gives no key keeps the built-in key: an empty or cut-off
  // file must not leave the caller without a way to quit.
  DefaultPrompts();
  std::string line;
  int linesRead = 0;
  bool brokenKey = false;
  for (char PromptTable::*key : kKeyLines) {
    bool read = platform::ReadLine(file, line);
    if (read) ++linesRead;
    if (read && !line.empty()) Prompts.*key = line[0];
    if (!read || line.empty() || static_cast<std::uint8_t>(line[0]) < 32) brokenKey = true;
  }
  for (TextLine setText : kTextLines) {
    if (platform::ReadLine(file, line)) {
      ++linesRead;
    } else {
      line.clear();
    }
    setText(Prompts, line);
  }

  platform::CloseText(file);

  if (linesRead < kLanguageLines || brokenKey) {
    kit::Str note = kit::Join({name, " is not a whole language file ("});
    note += NumberText(linesRead);
    note += " of its 21 lines read";
    if (brokenKey) note += ", a key line with no key to type";
    note += "): the built-in keys stand in for missing ones";
    platform::SysopNote(note);
  }
}

}  // namespace app
