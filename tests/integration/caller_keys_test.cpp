// A caller's cursor and function keys, as their terminals send them, through
// whole calls: at the prompts such a key does nothing, in the line editor
// Left and Delete rub out and the rest are dropped, and nothing of a
// sequence is ever stored. Also what reaches the caller around them: clears
// that home the cursor, and output cut by a hot key only between sequences.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/key_sequence.h"
#include "tests/integration/door_runner.h"

namespace integration {
namespace {

const std::string kEsc = "\x1b";

struct KeyForm {
  const char* what;
  std::string bytes;
};

// One or more of each terminal's forms, and the keys of the issue's table.
const std::vector<KeyForm> kKeys = {
    {"F1", kEsc + "OP"},          {"F2", kEsc + "OQ"},          {"F3", kEsc + "OR"},
    {"F5", kEsc + "[15~"},        {"F12", kEsc + "[24~"},       {"up", kEsc + "[A"},
    {"down", kEsc + "[B"},        {"right", kEsc + "[C"},       {"left", kEsc + "[D"},
    {"app left", kEsc + "OD"},    {"ctrl left", kEsc + "[1;5D"}, {"home", kEsc + "[H"},
    {"end", kEsc + "[F"},         {"insert", kEsc + "[2~"},     {"delete", kEsc + "[3~"},
    {"page up", kEsc + "[5~"},    {"page down", kEsc + "[6~"},  {"BBS end", kEsc + "[K"},
    {"BBS page up", kEsc + "[V"}, {"BBS page down", kEsc + "[U"}, {"console F1", kEsc + "[[A"},
    {"console F5", kEsc + "[[E"},
};

// What a node's keys and texts are: the built-in ones, the example German
// language file, and /GD (log off with D).
struct Language {
  const char* what;
  std::vector<std::string> switches;
  std::string pause, menu, enter, yes, quit, save;
};

const std::vector<Language> kLanguages = {
    {"built-in keys", {}, "Press any key to Continue", "Select a Command:", "E", "Y", "Q", "(y/n)? "},
    {"German language file", {"/LANG2"}, "Bitte eine Taste dr\x81" "cken", "Befehl w\x84hlen:", "S", "J", "B",
     "(j/n)? "},
    {"/GD", {"/GD"}, "Press any key to Continue", "Select a Command:", "E", "Y", "Q", "(y/n)? "},
};

struct Call {
  Node node;
  CallerLine caller;
  DoorProcess door;
  std::size_t mark = 0;

  explicit Call(std::vector<std::string> switches, const std::string& dorinfoName = "JOHN",
                const std::string& keys = "") {
    node.Write("VEXO.CFG", TestConfig());
    node.Write("DORINFO1.DEF", TestDorinfo({{4, "COM1"}, {7, dorinfoName}, {12, "120"}}));
    std::filesystem::copy_file(std::string(VEXO_SOURCE_DIR) + "/examples/node1/VEXOLANG.2",
                               node.Path("VEXOLANG.2"));
    DoorOptions o = RemoteCall(node, caller);
    o.args.insert(o.args.end(), switches.begin(), switches.end());
    o.keys = keys;
    door = integration::StartDoor(o);
  }

  ~Call() {
    if (door.outFd >= 0) FinishDoor(door, 5);
  }

  // Reads the line for `ms`, or until `text` comes after the mark.
  void Read(int ms, const std::string& text = "") {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!caller.ended && (text.empty() || caller.seen.find(text, mark) == std::string::npos)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd p[2] = {{caller.fd, POLLIN, 0}, {door.outFd, POLLIN, 0}};
      if (poll(p, 2, static_cast<int>(left.count())) <= 0) continue;
      if (p[1].revents) integration::ReadAvailable(door);
      if (p[0].revents) {
        char buffer[65536];
        ssize_t n = read(caller.fd, buffer, sizeof buffer);
        if (n <= 0) caller.ended = true;
        else caller.seen.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }

  // Waits for `text` after what the last wait found.
  bool Next(const std::string& text) {
    Read(10000, text);
    std::size_t found = caller.seen.find(text, mark);
    if (found == std::string::npos) return false;
    mark = found + text.size();
    return true;
  }

  // Past the title to the editor's first line.
  bool ToEditor() {
    if (!Next("Press any key to Continue")) return false;
    caller.Type("\r");
    if (!Next("Select a Command:")) return false;
    caller.Type("E");
    return Next("1) ");
  }

  // Types a key whole, or split after its ESC as a slow line would bring it.
  void Press(const std::string& bytes, bool split) {
    if (!split) return caller.Type(bytes);
    caller.Type(bytes.substr(0, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    caller.Type(bytes.substr(1));
  }

  // What the door sends in answer to every key of the table, typed in one
  // piece or each split after its ESC: nothing, when they are no keys.
  std::string Answer(bool split) {
    std::size_t before = caller.seen.size();
    std::string all;
    for (const KeyForm& key : kKeys) all += key.bytes;
    if (!split) caller.Type(all);
    for (const KeyForm& key : kKeys) {
      if (split) Press(key.bytes, true);
    }
    Read(300);
    return caller.seen.substr(before);
  }

  DoorRun Finish() {
    DoorRun run = FinishDoor(door, 10);
    door.outFd = -1;
    return run;
  }
};

// Each language is a call of its own, so that their waits for nothing run
// side by side.
struct SequenceAtPrompts : ::testing::TestWithParam<Language> {};

TEST_P(SequenceAtPrompts, AtTheTitleTheMenuAndTheSaveQuestionASequenceKeyDoesNothing) {
  const Language& language = GetParam();
  Call call(language.switches);
  ASSERT_TRUE(call.Next(language.pause)) << language.what << call.caller.seen;
  for (bool split : {false, true}) EXPECT_EQ(call.Answer(split), "") << language.what << ", title" << split;

  call.caller.Type("\r");
  ASSERT_TRUE(call.Next(language.menu)) << language.what;
  call.Read(200);
  for (bool split : {false, true}) EXPECT_EQ(call.Answer(split), "") << language.what << ", menu" << split;

  call.caller.Type(language.enter + "x\r\r");
  ASSERT_TRUE(call.Next(language.save)) << language.what;
  for (bool split : {false, true}) EXPECT_EQ(call.Answer(split), "") << language.what << ", save" << split;

  call.caller.Type(language.yes);
  ASSERT_TRUE(call.Next(language.menu)) << language.what;
  call.caller.Type(language.quit);
  DoorRun run = call.Finish();
  EXPECT_EQ(run.exitCode, 0) << language.what << run.output;
  EXPECT_NE(call.node.Read("MSG.ASC").find("\r\n   x\r\n"), std::string::npos) << language.what;
}

INSTANTIATE_TEST_SUITE_P(CallerKeys, SequenceAtPrompts, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// A caller who presses Escape on its own still has a key: the pause takes it
// once the moment for a sequence's rest has passed.
TEST(CallerKeys, ALoneEscapeIsAKeyAsBefore) {
  Call call({});
  ASSERT_TRUE(call.Next("Press any key to Continue"));
  call.caller.Type(kEsc);
  EXPECT_TRUE(call.Next("Select a Command:")) << call.caller.seen;
  call.caller.Type("Q");
  EXPECT_EQ(call.Finish().exitCode, 0);
}

bool RubsOut(const KeyForm& key) {
  std::string name = key.what;
  return name == "left" || name == "app left" || name == "ctrl left" || name == "delete";
}

TEST(CallerKeys, InTheEditorLeftAndDeleteRubOutAndNothingOfASequenceIsStored) {
  // "ab" and Left leave "a"; then each key of the table after a "c", Left
  // and Delete after a "d" they rub out.
  std::string stored = "a" + std::string(kKeys.size(), 'c');
  for (std::vector<std::string> switches : {std::vector<std::string>{}, std::vector<std::string>{"/E"}}) {
    for (bool split : {false, true}) {
      std::string what = std::string(switches.empty() ? "without /E" : "with /E") + (split ? ", split" : "");
      Call call(switches);
      ASSERT_TRUE(call.ToEditor());
      std::size_t lineStart = call.mark;
      call.caller.Type("ab");
      call.Press(kEsc + "[D", split);
      for (const KeyForm& key : kKeys) {
        call.caller.Type(RubsOut(key) ? "cd" : "c");
        call.Press(key.bytes, split);
      }
      call.Read(300);
      std::string echo = call.caller.seen.substr(lineStart);
      call.caller.Type("\r\r");
      ASSERT_TRUE(call.Next("(y/n)? ")) << what;

      // The echo holds letters and rub-outs only.
      for (const KeyForm& key : kKeys)
        EXPECT_EQ(echo.find(key.bytes.substr(1)), std::string::npos) << what << ": " << key.what << " echoed";

      call.caller.Type("Y");
      ASSERT_TRUE(call.Next("Select a Command:")) << what;
      call.caller.Type("Q");
      EXPECT_EQ(call.Finish().exitCode, 0) << what;
      for (const char* name : {"MSG.ANS", "MSG.ASC", "MSG.AVT"}) {
        std::string file = call.node.Read(name);
        EXPECT_NE(file.find("   " + stored + "\r\n"), std::string::npos) << what << ", " << name << ":\n" << file;
      }
    }
  }
}

// Pasted or sent in one piece, a colour is kept with /E as typed key by key.
TEST(CallerKeys, WithEAColourSequenceIsTypedWhole) {
  Call call({"/E"});
  ASSERT_TRUE(call.ToEditor());
  call.caller.Type(kEsc + "[1;31mred" + kEsc + "[10;5Hx\r\r");
  ASSERT_TRUE(call.Next("(y/n)? "));
  call.caller.Type("YQ");
  EXPECT_EQ(call.Finish().exitCode, 0);
  EXPECT_NE(call.node.Read("MSG.ANS").find("   " + kEsc + "[1;31mredx\r\n"), std::string::npos)
      << call.node.Read("MSG.ANS");
}

// With the status bar hidden (F10 from the sysop's keyboard) an ANSI
// caller's screen is cleared with ESC[2J, which an xterm or tmux does not
// home; with the bar shown a code page 437 caller gets a form feed.
TEST(CallerKeys, EveryClearHomesTheCursor) {
  for (std::vector<std::string> switches : {std::vector<std::string>{}, std::vector<std::string>{"/UTF8"}}) {
    bool utf8 = !switches.empty();
    Call call(switches, "JOHN", std::string("\0D", 2));
    ASSERT_TRUE(call.Next("Press any key to Continue"));
    call.caller.Type("\r");
    ASSERT_TRUE(call.Next("Select a Command:"));
    call.caller.Type("R");
    call.Read(500);
    call.caller.Type("\rQ");
    EXPECT_EQ(call.Finish().exitCode, 0);

    const std::string& seen = call.caller.seen;
    std::size_t clears = 0;
    for (std::size_t at = seen.find(kEsc + "[2J"); at != std::string::npos; at = seen.find(kEsc + "[2J", at + 1)) {
      ++clears;
      EXPECT_EQ(seen.substr(at + 4, 3), kEsc + "[H") << (utf8 ? "/UTF8" : "code page 437") << " at " << at;
    }
    EXPECT_GE(clears, 1u) << (utf8 ? "/UTF8" : "code page 437");
  }
}

// Keys typed ahead at the title stop the menu as it is sent: never inside a
// sequence, or the terminal takes what follows as the sequence's rest.
TEST(CallerKeys, AHotKeyCutsTheMenuOnlyBetweenSequences) {
  for (const std::string& ahead : {std::string("xR"), std::string("xQ"), std::string("x") + kEsc + "OQR"}) {
    Call call({});
    ASSERT_TRUE(call.Next("Press any key to Continue"));
    call.caller.Type(ahead);
    call.Read(1500);
    call.caller.Type("\rQ");
    call.Finish();

    const std::string& seen = call.caller.seen;
    for (std::size_t at = seen.find(kEsc); at != std::string::npos; at = seen.find(kEsc, at + 1)) {
      platform::SequenceAt sequence = platform::MatchSequence(std::string_view(seen).substr(at));
      EXPECT_EQ(sequence.match, platform::SequenceMatch::Whole)
          << "typed ahead " << ahead.substr(1) << ": at " << at << ": " << seen.substr(at, 12);
    }
  }
}

// The door's own escapes go out whole; what else of the echo is an ESC
// came from the caller.
std::size_t RawEscapes(const std::string& echo) {
  std::size_t raw = 0;
  for (std::size_t at = echo.find(kEsc); at != std::string::npos; at = echo.find(kEsc, at + 1)) {
    platform::SequenceKey key;
    platform::SequenceAhead(std::string_view(echo).substr(at), key);
    if (key != platform::SequenceKey::Colour) ++raw;
  }
  return raw;
}

// Keys that are no text, in the editor with /E: the caller's terminal gets
// only what the line keeps, and a refused key is a bell. Each is typed
// after "ab" and followed by "cd"; pauses are a slow link's or a caller's.
TEST(CallerKeys, WithETheEditorEchoesOnlyWhatItStores) {
  struct Step {
    std::string bytes;
    int pauseMs;  // before the next piece
  };
  struct Case {
    const char* what;
    std::vector<Step> keys;
    std::string stored;
    std::size_t bells;
  } cases[] = {
      {"a lone Escape, then cd", {{kEsc, 600}}, "abcd", 1},
      {"Alt-[, then c: no device query", {{kEsc + "[", 200}, {"c", 0}}, "abcd", 0},
      {"Alt-c", {{kEsc + "c", 0}}, "abcd", 0},
      {"Ctrl-L, Ctrl-C, Ctrl-Z, Ctrl-A, Ctrl-K", {{"\x0c\x03\x1a\x01\x0b", 0}}, "abcd", 5},
      {"left, split after its ESC", {{kEsc, 300}, {"[D", 0}}, "acd", 0},
      {"up and left, split after ESC [", {{kEsc + "[", 700}, {"A", 0}, {kEsc, 250}, {"[", 600}, {"D", 0}}, "acd", 0},
      {"art's cursor-forward", {{kEsc + "[3C", 0}}, "ab   cd", 0},
      {"a colour, then Backspace: out whole, and b stays", {{kEsc + "[1;31m", 0}, {"\x7f", 0}}, "abcd", 0},
  };
  for (const Case& c : cases) {
    Call call({"/E"});
    ASSERT_TRUE(call.ToEditor());
    std::size_t lineStart = call.mark;
    call.caller.Type("ab");
    for (const Step& step : c.keys) {
      call.caller.Type(step.bytes);
      call.Read(step.pauseMs);
    }
    call.caller.Type("cd");
    call.Read(300);
    std::string echo = call.caller.seen.substr(lineStart);
    call.caller.Type("\r\r");
    ASSERT_TRUE(call.Next("(y/n)? ")) << c.what;
    call.caller.Type("YQ");
    EXPECT_EQ(call.Finish().exitCode, 0) << c.what;

    EXPECT_EQ(RawEscapes(echo), 0u) << c.what << ": " << echo;
    for (char control : {'\x0c', '\x03', '\x1a', '\x01', '\x0b'})
      EXPECT_EQ(echo.find(control), std::string::npos) << c.what << ": control " << int(control) << " echoed";
    EXPECT_EQ(static_cast<std::size_t>(std::count(echo.begin(), echo.end(), '\x07')), c.bells) << c.what;
    EXPECT_NE(call.node.Read("MSG.ANS").find("\r\n   " + c.stored + "\r\n"), std::string::npos)
        << c.what << ":\n" << call.node.Read("MSG.ANS");
  }
}

// Alt and a command letter, as tmux, telnet, SyncTERM and PuTTY send it, is
// one key that does nothing at the menu; so is a cursor key a slow link split
// after its ESC, where its last letter would be /GD's log-off.
TEST(CallerKeys, AltAndACommandLetterOrASplitKeyDoesNothingAtTheMenu) {
  Call call({"/GD"});
  ASSERT_TRUE(call.Next("Press any key to Continue"));
  call.caller.Type("\r");
  ASSERT_TRUE(call.Next("Select a Command:"));
  call.Read(200);
  std::size_t before = call.caller.seen.size();
  for (const char* letter : {"r", "R", "e", "q", "Q", "d", "D"}) call.caller.Type(kEsc + letter);
  call.caller.Type(kEsc);
  call.Read(300);
  call.caller.Type("[D");
  call.caller.Type(kEsc + "[");
  call.Read(700);
  call.caller.Type("D");
  call.Read(500);
  EXPECT_EQ(call.caller.seen.substr(before), "");

  call.caller.Type("Q");
  EXPECT_TRUE(call.Next("Returning you to"));
  EXPECT_EQ(call.Finish().exitCode, 0);
}

}  // namespace
}  // namespace integration
