// The title screen and the command menu. The banner is a double-line frame of
// solid blocks with the door's short name cut out of it; the menu is drawn
// while the command keys are armed, so a key typed during it cuts it short.
#include "app/screens.h"

#include <array>

#include "app/config.h"
#include "app/door_state.h"
#include "app/prompts.h"
#include "app/text_utils.h"
#include "kit/bbs/door_context.h"
#include "kit/bbs/show_file.h"
#include "kit/io/input.h"
#include "kit/io/output.h"

namespace app {

using kit::Join;
using kit::Kit;
using kit::Str;

namespace {

// The cut-out letters, six rows of eight columns: '#' is cut out (blank),
// '.' stays solid. A dot after each letter is two columns wide.
constexpr std::array<const char*, 6> kLetterV = {"##....##", "##....##", "##....##",
                                                  ".##..##.", "..####..", "...##..."};
constexpr std::array<const char*, 6> kLetterE = {"########", "##......", "######..",
                                                  "##......", "##......", "########"};
constexpr std::array<const char*, 6> kLetterX = {"##....##", ".##..##.", "..####..",
                                                  "..####..", ".##..##.", "##....##"};
constexpr std::array<const char*, 6> kLetterO = {".######.", "##....##", "##....##",
                                                  "##....##", "##....##", ".######."};
constexpr std::array<const char*, 6> kDot = {"..", "..", "..", "..", "##", "##"};

constexpr char kSolid = '\xDB';

Str BannerCutOutRow(int row) {
  const std::array<const char*, 6>* letters[] = {&kLetterV, &kLetterE, &kLetterX, &kLetterO};
  std::string inside(9, kSolid);
  for (int i = 0; i < 4; ++i) {
    inside += (*letters[i])[static_cast<std::size_t>(row)];
    inside += '.';
    inside += kDot[static_cast<std::size_t>(row)];
    inside += i < 3 ? ".." : "";
  }
  inside += std::string(9, kSolid);
  for (char& c : inside) c = c == '#' ? ' ' : (c == '.' ? kSolid : c);
  return Join({"     \xBA", inside, "\xBA"});
}

Str BannerLine(int line) {
  if (line == 1) return Join({"     \xC9", RepeatChar('\xCD', 68), "\xBB"});
  if (line == 12) return Join({"     \xC8", RepeatChar('\xCD', 68), "\xBC"});
  if (line >= 4 && line <= 9) return BannerCutOutRow(line - 4);
  return Join({"     \xBA", RepeatChar(kSolid, 68), "\xBA"});
}

void MenuRow(std::uint8_t row, char key, std::string_view text) {
  kit::CursorTo(row, 1);
  kit::SendText(0, Config.TextColor, 0, "( ");
  kit::SendText(0, Config.KeyColor, 0, std::string_view(&key, 1));
  kit::SendLine(0, Config.TextColor, 0, Join({" )...", text}));
}

}  // namespace

void ShowTitle() {
  kit::ClearScreen();

  if (Door.UseTitleFile) {
    kit::ShowFile(0, 0, 0, "VEXO_SCR", "");
  } else {
    kit::NewLine();
    kit::SendLine(0, 11, 0, CenterText(Config.ConfigBbsName, 79));
    kit::SendLine(0, 9, 0, CenterText(Prompts.PresentsText, 79));
    kit::NewLine();
    for (int line = 1; line <= 12; ++line) kit::SendLine(0, 15, 0, BannerLine(line));
  }

  kit::NewLine();
  kit::SendLine(0, 15, 0, CenterText(Join({"the Ombrel Door (V.E.X.O.) ", kVersionText}), 79));
  kit::SendLine(0, 15, 0, CenterText(kCopyrightLine, 79));
  kit::NewLine();
  kit::NewLine();
  kit::PromptKey(CenterText(Prompts.PauseText, 79), 15);
}

void ShowMenu() {
  kit::ClearScreen();
  kit::CursorTo(2, 1);

  Str rule = RepeatChar(Kit.GraphicsMode != 0 ? Prompts.GraphicsFrameChar : Prompts.PlainFrameChar, 38);

  kit::SendLine(Config.FrameBackground, Config.FrameForeground, 0, rule);
  kit::SendLine(Config.TitleBackground, Config.TitleForeground, 0,
                Join({"   Ombrel Door ", kVersionText, "  "}));
  kit::SendLine(Config.FrameBackground, Config.FrameForeground, 0, rule);

  MenuRow(5, Prompts.EnterKey, Prompts.EnterText);
  MenuRow(6, Prompts.ReadKey, Prompts.ReadText);
  MenuRow(7, Prompts.QuitKey, Prompts.QuitText);
  if (Door.LogOffAllowed) MenuRow(8, Door.LogOffKey, Prompts.LogOffText);

  kit::NewLine();
  kit::SendText(0, Config.PromptColor, 0, Join({Prompts.PromptText, " "}));
}

}  // namespace app
