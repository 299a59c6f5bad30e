// A whole call by a caller on a UTF-8 terminal: the title screen, the menu,
// a message typed with umlauts and box drawing, saved, and read back. What
// arrives, read as UTF-8, is byte for byte what a code page 437 caller is
// sent for the same keys, with the form feed as the clear an ordinary
// terminal knows; what the door stores is code page 437.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/console/cp437.h"
#include "tests/integration/door_runner.h"

namespace integration {
namespace {

const std::vector<std::string> kConfig = TestConfigLines();
const std::vector<std::string> kDorinfo = TestDorinfoLines({{4, "COM1"}, {12, "120"}});

// The code page 437 bytes a BBS terminal would have been sent for what a
// UTF-8 terminal was sent; false at the first byte that is no UTF-8 or a
// character with no code page 437 form.
bool ReadAsCodePage437(std::string_view wire, std::string& door, std::string& fault) {
  const std::string_view clear = "\x1b[2J\x1b[H";
  for (std::size_t at = 0; at < wire.size();) {
    auto lead = static_cast<unsigned char>(wire[at]);
    if (wire.substr(at, clear.size()) == clear) {
      door += '\f';
      at += clear.size();
      continue;
    }
    if (lead < 0x80) {
      if (lead == '\f') return fault = "a form feed at " + std::to_string(at), false;
      door += wire[at++];
      continue;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > wire.size()) return fault = "a bad lead at " + std::to_string(at), false;
    char32_t codePoint = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      auto next = static_cast<unsigned char>(wire[at + i]);
      if ((next & 0xC0) != 0x80) return fault = "a bad sequence at " + std::to_string(at), false;
      codePoint = codePoint << 6 | (next & 0x3F);
    }
    int byte = platform::Cp437FromUnicode(codePoint);
    if (byte < 0x80) return fault = "a character the door has no byte for at " + std::to_string(at), false;
    door += static_cast<char>(byte);
    at += length;
  }
  return true;
}

// One call: a fresh node and line, the door started on them.
struct Call {
  Node node;
  CallerLine caller;
  DoorProcess door;
  std::size_t mark = 0;

  Call(const std::string& backend, const std::vector<std::string>& switches) {
    node.Write("VEXO.CFG", CrLf(kConfig));
    node.Write("DORINFO1.DEF", CrLf(kDorinfo));
    DoorOptions o = RemoteCall(node, caller, backend);
    o.args.insert(o.args.end(), switches.begin(), switches.end());
    door = integration::StartDoor(o);
  }

  ~Call() {
    if (door.outFd >= 0) FinishDoor(door, 5);
  }

  // Waits for `text` after what the last wait found, reading the door's own
  // output meanwhile.
  bool Next(const std::string& text, int seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (caller.seen.find(text, mark) == std::string::npos && !caller.ended) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p[2] = {{caller.fd, POLLIN, 0}, {door.outFd, POLLIN, 0}};
      if (poll(p, 2, static_cast<int>(std::min<long long>(left.count(), 200))) <= 0) continue;
      if (p[1].revents) integration::ReadAvailable(door);
      if (p[0].revents) {
        char buffer[65536];
        ssize_t n = read(caller.fd, buffer, sizeof buffer);
        if (n <= 0) caller.ended = true;
        else caller.seen.append(buffer, static_cast<std::size_t>(n));
      }
    }
    std::size_t found = caller.seen.find(text, mark);
    if (found == std::string::npos) return false;
    mark = found + text.size();
    return true;
  }

  DoorRun Finish() {
    DoorRun run = FinishDoor(door, 10);
    door.outFd = -1;
    return run;
  }
};

// How the caller's terminal is made known, and how it answers if asked.
struct Variant {
  const char* what;
  std::string backend;
  std::vector<std::string> switches;
  bool utf8;  // the door is to take the terminal for a UTF-8 one
  // The terminal answers the door's question, when it is asked.
  std::string firstReport, secondReport;
  // What the door sends first when it asks.
  std::string asking;
};

const Variant kVariants[] = {
    {"code page 437", "raw", {"/E"}, false, "", "", ""},
    {"/UTF8", "raw", {"/E", "/UTF8"}, true, "", "", ""},
    {"/UTF8 over telnet", "telnet", {"/E", "/utf8"}, true, "", "", ""},
    {"asked, UTF-8", "raw", {"/AUTOUTF8", "/E"}, true, "\x1b[3;1R", "\x1b[3;2R",
     "\x1b[6n\xc2\xa0\x1b[6n\x1b[3;1H \x1b[3;1H"},
    {"asked over telnet, code page 437", "telnet", {"/AUTOUTF8", "/E"}, false, "\x1b[3;1R", "\x1b[3;3R",
     "\x1b[6n\xc2\xa0\x1b[6n\x1b[3;1H  \x1b[3;1H"},
    {"asked, no answer", "raw", {"/AUTOUTF8", "/E"}, false, "", "", "\x1b[6n"},
};

TEST(Utf8Call, AUtf8CallerSeesWhatACodePage437CallerSees) {
  std::string reference, referenceMessage;
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.what);
    Call call(v.backend, v.switches);
    const CallerLine& caller = call.caller;
    if (!v.firstReport.empty()) {
      ASSERT_TRUE(call.Next("\x1b[6n")) << caller.seen;
      caller.Type(v.firstReport);
      ASSERT_TRUE(call.Next("\x1b[6n")) << caller.seen;
      caller.Type(v.secondReport);
    }

    ASSERT_TRUE(call.Next("Press any key to Continue")) << caller.seen;
    caller.Type("\r");
    ASSERT_TRUE(call.Next("Select a Command: ")) << caller.seen;
    caller.Type("E");
    ASSERT_TRUE(call.Next("1) ")) << caller.seen;
    caller.Type(v.utf8 ? "Gr\u00fc\u00dfe \u2554\u2550\u2557 \u20ac!\r\r" : "Gr\x81\xe1" "e \xc9\xcd\xbb !\r\r");
    ASSERT_TRUE(call.Next("(y/n)? ")) << caller.seen;
    caller.Type("y");
    ASSERT_TRUE(call.Next("Select a Command: ")) << caller.seen;
    caller.Type("R");
    ASSERT_TRUE(call.Next("the footer text")) << caller.seen;
    ASSERT_TRUE(call.Next("Select a Command: ")) << caller.seen;
    caller.Type("Q");
    ASSERT_TRUE(call.Next("please wait ...\r\n")) << caller.seen;
    DoorRun run = call.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.output;

    // Stored as code page 437, the sign with no such form left out.
    std::string message = call.node.Read("MSG.ASC");
    EXPECT_NE(message.find("   Gr\x81\xe1" "e \xc9\xcd\xbb !\r\n"), std::string::npos) << message;

    ASSERT_EQ(caller.seen.substr(0, v.asking.size()), v.asking);
    std::string_view wire = std::string_view(caller.seen).substr(v.asking.size());
    std::string seen(wire);
    if (v.utf8) {
      EXPECT_EQ(wire.find('\xff'), std::string::npos);
      EXPECT_NE(wire.find("\u2554\u2550\u2550\u2550"), std::string::npos) << "the title's frame";
      std::string fault;
      seen.clear();
      EXPECT_TRUE(ReadAsCodePage437(wire, seen, fault)) << fault;
    }
    if (reference.empty()) {
      reference = seen;
      referenceMessage = message;
      EXPECT_NE(reference.find("\f"), std::string::npos);
      continue;
    }
    EXPECT_EQ(message, referenceMessage);
    EXPECT_TRUE(seen == reference) << "the first difference at "
                                   << std::mismatch(seen.begin(), seen.end(), reference.begin(), reference.end())
                                              .first - seen.begin();
  }
}

}  // namespace
}  // namespace integration
