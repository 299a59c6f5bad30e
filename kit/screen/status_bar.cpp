// The sysop's status bar on local rows 24 and 25, painted straight into the
// cells in black on light grey (70h) so it never moves the cursor or scrolls.
// Ten pages of two texts: 1 and 2 composed from the drop file, 3 on every
// redraw, 9 the door's banner, 10 hides the bar. The stored texts keep their
// placeholders; each redraw expands a copy:
//   ~R minutes left  ~S security  ~C time of day  ~A [ANSI]  ~B speed
// and shows any other "~" as "?".
#include "kit/screen/status_bar.h"

#include <array>
#include <string>

#include "kit/bbs/door_context.h"
#include "kit/io/helpers.h"
#include "kit/io/kit_startup.h"
#include "kit/screen/screen_draw.h"
#include "platform/console/console.h"

namespace kit {

namespace {

constexpr std::uint8_t kTopRow = 24;
constexpr std::uint8_t kBottomRow = 25;
constexpr std::uint8_t kBarAttribute = 0x70;
constexpr std::uint8_t kHiddenPage = 10;
constexpr std::size_t kCallerFieldWidth = 50;
constexpr std::size_t kDoorNameWidth = 20;
// More insertions than a line has characters can only come from a value that
// keeps forming new placeholders; after that every "~" shows as "?".
constexpr int kMaxInsertions = 78;

Str Field(std::string_view value, std::size_t width) {
  Str field = value.substr(0, std::min(value.size(), width));
  while (field.size() < width) field += ' ';
  return field;
}

Str MinutesValue() { return Field(std::to_string(Kit.MinutesLeft) + " Min", 8); }

Str SecurityValue() { return Field(std::to_string(Kit.SecurityLevel), 5); }

Str ClockValue() { return TimeText().View().substr(0, 5); }

Str AnsiValue() { return Kit.GraphicsMode == 1 ? Str("[ANSI]") : Str("      "); }

Str BaudValue() {
  Str proper = ProperName(Kit.BaudText);
  std::string_view speed = proper.View().substr(0, proper.View().find(' '));
  return Field(Join({speed, " Bps"}), 10);
}

struct Placeholder {
  char letter;
  Str (*value)();
};

constexpr std::array<Placeholder, 5> kPlaceholders = {{
    {'R', MinutesValue},
    {'S', SecurityValue},
    {'C', ClockValue},
    {'A', AnsiValue},
    {'B', BaudValue},
}};

const Placeholder* PlaceholderFor(char letter) {
  for (const Placeholder& p : kPlaceholders)
    if (p.letter == letter) return &p;
  return nullptr;
}

void ComposeStartPage() {
  Kit.StatusTop[3] = Join({"Program started on: ", Kit.StartDate, " at ",
                           Kit.StartTime.View().substr(0, 5), "   Current Time : ~C   ~R Left"}).View();
  Kit.StatusBottom[3] =
      Join({"Flags:  A:[        ]  B:[        ]  C:[        ]  D:[        ]   [Snoop ",
            Kit.Snoop ? "ON" : "OFF", "]"}).View();
}

// The door's name right-aligned so that it ends in column 78.
Str RightAlignedDoorName() {
  std::string_view name = Kit.DoorName.View().substr(0, kDoorNameWidth);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  Str field;
  for (std::size_t i = name.size(); i < kDoorNameWidth; ++i) field += ' ';
  field += name;
  return field;
}

}  // namespace

Text<78> ExpandPlaceholders(std::string_view line) {
  Text<78> text = line;

  for (int insertions = 0;;) {
    std::size_t c = text.View().find('~');
    if (c == std::string_view::npos) break;

    const Placeholder* placeholder =
        c + 1 < text.size() && insertions < kMaxInsertions ? PlaceholderFor(text[c + 1]) : nullptr;
    if (placeholder) {
      std::string_view before = text.View().substr(0, c);
      std::string_view after = text.View().substr(c + 2);
      text = Join({before, placeholder->value(), after}).View();
      ++insertions;
    }

    if (c < text.size() && text[c] == '~') text[c] = '?';
  }
  return text;
}

void DrawStatusBar() {
  std::uint8_t column = platform::WhereX();
  std::uint8_t row = platform::WhereY();

  FillBlock(1, kTopRow, 80, kBottomRow, 0, 7);

  ComposeStartPage();

  if (Kit.StatusPage >= 1 && Kit.StatusPage <= kHiddenPage) {
    WriteAt(2, kTopRow, kBarAttribute, ExpandPlaceholders(Kit.StatusTop[Kit.StatusPage]));
    WriteAt(2, kBottomRow, kBarAttribute, ExpandPlaceholders(Kit.StatusBottom[Kit.StatusPage]));
  }

  platform::GotoXY(column, row);
}

void SelectStatusPage(std::uint8_t page) {
  if (!Kit.StatusLineOn) Kit.StatusLineOn = true;

  Kit.StatusPage = page;

  if (page == kHiddenPage) {
    Kit.StatusLineOn = false;
    std::uint8_t column = platform::WhereX();
    std::uint8_t row = platform::WhereY();
    for (std::uint8_t barRow : {kTopRow, kBottomRow}) {
      platform::GotoXY(1, barRow);
      platform::ClrEol();
    }
    platform::GotoXY(column, row);
  }

  if (Kit.StatusLineOn) DrawStatusBar();
}

void BuildStatusPages() {
  // Without a location the line does without its " of ", and "[Line" stays
  // in its column.
  bool located = !Kit.Location.empty();
  Str callerLine = located ? Join({ProperName(Kit.UserName), " of ", ProperName(Kit.Location), " at ~B"})
                           : Join({ProperName(Kit.UserName), " at ~B"});
  std::size_t named = Kit.UserName.size() + Kit.Location.size();
  std::size_t width = kCallerFieldWidth + (located ? 0 : 4);
  for (std::size_t i = named; i < width; ++i) callerLine += ' ';
  callerLine += Join({"[Line ", Kit.LineText, "]"});
  Kit.StatusTop[1] = callerLine.View();
  Kit.StatusBottom[1] =
      Join({"Security: ~S  Time : ~R     ~A              ", RightAlignedDoorName()}).View();

  Kit.StatusTop[2] = Join({"BBS Name:   ", ProperName(Kit.BbsName)}).View();
  Kit.StatusBottom[2] = Join({"Sysop Name: ", ProperName(Kit.SysopName)}).View();
}

}  // namespace kit
