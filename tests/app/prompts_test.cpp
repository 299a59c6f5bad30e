#include "app/prompts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/door_state.h"
#include "app/text_utils.h"
#include "tests/fakes/fakes.h"

namespace {

std::string S(std::string_view v) { return std::string(v); }

using fakes::CrLf;

std::vector<std::string> GermanLines() {
  return {"Ja", "Nein", "Schreiben", "Lesen", "Beenden", "=", "_",
          "Befehl:", "Nachricht lesen", "Nachricht schreiben", "Zur\x81" "ck zur Mailbox",
          "Abmelden", "Nachricht unten eingeben.", "Taste dr\x81" "cken", "Keine Nachricht.",
          "Speichern", "Speichere ...", " Gespeichert.", "Abgebrochen.", "sagt:", "zeigt"};
}

struct PromptsTest : ::testing::Test {
  fakes::FakePlatform fake;
};

TEST_F(PromptsTest, TheBuiltInTable) {
  app::Config.MaxLines = 25;
  app::DefaultPrompts();

  const app::PromptTable& p = app::Prompts;
  EXPECT_EQ(std::string({p.YesKey, p.NoKey, p.EnterKey, p.ReadKey, p.QuitKey}), "YNERQ");
  EXPECT_EQ(static_cast<std::uint8_t>(p.GraphicsFrameChar), 205);
  EXPECT_EQ(p.PlainFrameChar, '-');
  EXPECT_EQ(S(p.EntryHelpText),
            "Enter message below.  Maximum of 25 lines.  Hit Return twice when done.");
  EXPECT_EQ(S(p.NoMessageText),
            "There is no message to read.  You could always leave one, though.");
  EXPECT_EQ(S(p.SavedText), " Message Saved.");
  EXPECT_EQ(S(p.LogOffText), "GoodBye & Log off the BBS");
  EXPECT_EQ(S(p.PresentsText), "Presents");
}

TEST_F(PromptsTest, WhenTheBuiltInTableIsUsed) {
  fake.WriteFile("VEXOLANG.0", CrLf(GermanLines()));
  struct Case {
    std::uint16_t language;
  } cases[] = {{0}, {2}};  // language 0 ignores VEXOLANG.0; VEXOLANG.2 is missing
  for (const Case& c : cases) {
    app::Prompts = app::PromptTable{};
    app::Door.LanguageNumber = c.language;
    app::LoadPrompts();
    EXPECT_EQ(app::Prompts.EnterKey, 'E') << "language " << c.language;
    EXPECT_EQ(S(app::Prompts.PromptText), "Select a Command:") << "language " << c.language;
  }
}

TEST_F(PromptsTest, ALanguageFileReplacesEveryField) {
  std::vector<std::string> lines = GermanLines();
  lines[8] = std::string(60, 'r');
  lines[12] = std::string(100, 'h');
  fake.WriteFile("vexolang.2", CrLf(lines));
  app::Door.LanguageNumber = 2;
  app::LoadPrompts();

  const app::PromptTable& p = app::Prompts;
  EXPECT_EQ(std::string({p.YesKey, p.NoKey, p.EnterKey, p.ReadKey, p.QuitKey,
                         p.GraphicsFrameChar, p.PlainFrameChar}),
            "JNSLB=_");
  EXPECT_EQ(S(p.PromptText), "Befehl:");
  EXPECT_EQ(S(p.ReadText), std::string(40, 'r'));
  EXPECT_EQ(S(p.EnterText), "Nachricht schreiben");
  EXPECT_EQ(S(p.EntryHelpText), std::string(79, 'h'));
  EXPECT_EQ(S(p.SavedText), " Gespeichert.");
  EXPECT_EQ(S(p.PresentsText), "zeigt");
}

TEST_F(PromptsTest, AShortLanguageFileKeepsTheBuiltInKeysWhereItGivesNone) {
  fake.WriteFile("VEXOLANG.3", CrLf({"J", "N", "S", "", "Q"}) + "\x1a" "Befehl:\r\n");
  app::Door.LanguageNumber = 3;
  app::LoadPrompts();

  const app::PromptTable& p = app::Prompts;
  EXPECT_EQ(std::string({p.YesKey, p.NoKey, p.EnterKey, p.ReadKey, p.QuitKey}), "JNSRQ");
  EXPECT_EQ(static_cast<std::uint8_t>(p.GraphicsFrameChar), 205);
  EXPECT_EQ(p.PlainFrameChar, '-');
  EXPECT_EQ(S(p.PromptText), "");  // after the end-of-file mark nothing counts
  EXPECT_EQ(S(p.PresentsText), "");
  ASSERT_EQ(fake.environment.notes.size(), 1u);
  EXPECT_NE(fake.environment.notes[0].find("VEXOLANG.3"), std::string::npos);
}

TEST_F(PromptsTest, ABrokenLanguageFileIsNamedAndTheCallerCanStillQuit) {
  std::string binary = {'\x00', '\x01', '\x02', '\r', '\n', '\x7f', '\x1a', 'Q'};
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {{"empty", ""}, {"Ctrl-Z first", "\x1a" + CrLf(GermanLines())}, {"binary", binary}};
  for (const Case& c : cases) {
    fake.environment.notes.clear();
    fake.WriteFile("VEXOLANG.1", c.bytes);
    app::Door.LanguageNumber = 1;
    app::LoadPrompts();

    EXPECT_EQ(app::Prompts.QuitKey, 'Q') << c.what;
    EXPECT_EQ(app::Prompts.EnterKey, 'E') << c.what;
    ASSERT_EQ(fake.environment.notes.size(), 1u) << c.what;
    EXPECT_NE(fake.environment.notes[0].find("VEXOLANG.1"), std::string::npos) << c.what;
  }

  fake.environment.notes.clear();
  fake.WriteFile("VEXOLANG.1", CrLf(GermanLines()));
  app::LoadPrompts();
  EXPECT_TRUE(fake.environment.notes.empty()) << "a whole file is not noted";
}

TEST_F(PromptsTest, MinusOneLooksForLanguage65535) {
  fake.WriteFile("VEXOLANG.65535", CrLf(GermanLines()));
  app::Door.LanguageNumber = app::ParseNumber("-1").value;
  app::LoadPrompts();
  EXPECT_EQ(app::Prompts.YesKey, 'J');
}

TEST_F(PromptsTest, TheExampleLanguageFileIsComplete) {
  std::filesystem::path node = std::filesystem::path(VEXO_SOURCE_DIR) / "examples" / "node1";
  std::filesystem::current_path(node);
  app::Door.LanguageNumber = 2;
  app::LoadPrompts();
  std::filesystem::current_path(fake.directory);

  const app::PromptTable& p = app::Prompts;
  std::string keys = {p.YesKey, p.NoKey};
  std::string commands = {p.EnterKey, p.ReadKey, p.QuitKey};
  for (char k : keys + commands) EXPECT_EQ(app::UpCase437(static_cast<std::uint8_t>(k)), static_cast<std::uint8_t>(k)) << k;
  EXPECT_NE(p.YesKey, p.NoKey);
  EXPECT_EQ(std::set<char>(commands.begin(), commands.end()).size(), 3u);
  for (std::string_view text : {p.PromptText.View(), p.ReadText.View(), p.EnterText.View(),
                                p.QuitText.View(), p.LogOffText.View(), p.EntryHelpText.View(),
                                p.PauseText.View(), p.NoMessageText.View(), p.SaveText.View(),
                                p.SavingText.View(), p.SavedText.View(), p.AbortedText.View(),
                                p.SaysText.View(), p.PresentsText.View()})
    EXPECT_FALSE(text.empty());
}

}  // namespace
