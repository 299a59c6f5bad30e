// The drop files of today's BBS packages, DOOR32.SYS and DOOR.SYS, and the
// node-numbered DORINFO<n>.DEF: what each makes of the call record, where the
// door looks for one, and the node it names.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/bbs/door_context.h"
#include "kit/bbs/dorinfo.h"
#include "tests/fakes/fakes.h"

namespace {

using kit::Kit;

std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// DOOR.SYS as a BBS writes it, 52 lines; `edits` replace lines (1-based).
std::vector<std::string> DoorSys(const std::vector<std::pair<int, std::string>>& edits = {}) {
  std::vector<std::string> lines = {
      "COM1:", "38400", "8", "3", "38400", "Y", "N", "Y", "Y", "MARY ann jones", "Lewisville, Tx.",
      "214 221-7814", "214 221-7814", "PASSWORD", "110", "1456", "03/14/88", "7560", "126", "GR",
      "23", "Y", "1,2,3,4,5,6,7", "7", "01/01/99", "1", "Y", "0", "0", "0", "999999", "10/22/88",
      "G:\\GAP\\MAIN", "G:\\GAP\\GEN", "jim SYSOP", "Stud", "00:05", "Y", "N", "Y", "14", "0",
      "02/23/89", "12:30", "10:12", "32768", "0", "0", "0", "a comment", "0", "10"};
  for (const auto& [number, text] : edits) lines[number - 1] = text;
  return lines;
}

const std::vector<std::string> kDoor32 = {
    "2", "7", "115200", "Mystic 1.12", "14", "jane DOE", "JD", "50", "90", "1", "2"};

std::vector<std::string> Door32(const std::vector<std::pair<int, std::string>>& edits) {
  std::vector<std::string> lines = kDoor32;
  for (const auto& [number, text] : edits) lines[number - 1] = text;
  return lines;
}

std::vector<std::string> First(std::vector<std::string> lines, std::size_t count) {
  lines.resize(count);
  return lines;
}

struct Expected {
  std::string userName, firstName, location, baud, sysop;
  int security, minutes, graphics;
  bool local;
  int comPort;
  std::string node, lineText;
  std::vector<std::pair<std::uint8_t, long>> sockets;
};

struct KindCase {
  const char* what;
  const char* fileName;
  std::vector<std::string> lines;
  const char* lineEnd;
  const char* configNode;
  Expected expected;
};

TEST(DropFiles, EachKindFillsTheCallRecord) {
  const std::vector<KindCase> cases = {
      {"door32.sys on a telnet socket", "door32.sys", kDoor32, "\r\n", "1",
       {"Jane Doe", "jane", "", "115200", "", 50, 90, 1, false, 0, "2", "02", {{0, 7}}}},
      {"DOOR32.SYS of a local caller, plain, LF line ends", "DOOR32.SYS",
       Door32({{1, "0"}, {2, "0"}, {3, "0"}, {10, "0"}, {11, "12"}}), "\n", "1",
       {"Jane Doe", "jane", "", "0", "", 50, 90, 0, true, 3, "12", "12", {}}},
      {"serial connection: COM1, no socket", "Door32.Sys", Door32({{1, "1"}, {2, "$1F"}}), "\r\n", "1",
       {"Jane Doe", "jane", "", "115200", "", 50, 90, 1, false, 0, "2", "02", {}}},
      {"telnet without a usable handle", "door32.sys", Door32({{2, "socket 7"}}), "\r\n", "1",
       {"Jane Doe", "jane", "", "115200", "", 50, 90, 1, false, 0, "2", "02", {}}},
      // A handle is passed on as written, for the serial driver to judge:
      // -1 is a BBS that passes no socket, and no number wraps into another.
      {"handle -1", "door32.sys", Door32({{2, "-1"}}), "\r\n", "1",
       {"Jane Doe", "jane", "", "115200", "", 50, 90, 1, false, 0, "2", "02", {{0, -1}}}},
      {"handle past 65535", "door32.sys", Door32({{2, "99999"}}), "\r\n", "1",
       {"Jane Doe", "jane", "", "115200", "", 50, 90, 1, false, 0, "2", "02", {{0, 99999}}}},
      {"handle past any number", "door32.sys", Door32({{2, "18446744073709551623"}}), "\r\n", "1",
       {"Jane Doe", "jane", "", "115200", "", 50, 90, 1, false, 0, "2", "02", {{0, 1'000'000'000}}}},
      {"junk numbers: no connection type, no node", "door32.sys",
       Door32({{1, "telnet"}, {8, "lots"}, {9, "60 min"}, {10, "ANSI"}, {11, "two"}}), "\r\n", "4",
       {"Jane Doe", "jane", "", "115200", "", 0, 0, 1, true, 3, "4", "04", {}}},
      {"short DOOR32.SYS", "door32.sys", First(kDoor32, 3), "\r\n", "5",
       {"", "", "", "115200", "", 0, 0, 1, false, 0, "5", "05", {{0, 7}}}},
      {"a long real name keeps 35", "door32.sys", Door32({{6, std::string(20, 'a') + " " + std::string(20, 'b')}}),
       "\r\n", "1",
       {"A" + std::string(19, 'a') + " B" + std::string(13, 'b'), std::string(20, 'a'), "", "115200", "", 50, 90, 1,
        false, 0, "2", "02", {{0, 7}}}},
      {"DOOR.SYS", "DOOR.SYS", DoorSys(), "\r\n", "1",
       {"Mary Ann Jones", "MARY", "Lewisville, Tx.", "38400", "Jim Sysop", 110, 126, 1, false, 0, "3", "03", {}}},
      {"door.sys of a local plain caller, LF", "door.sys", DoorSys({{1, "COM0:"}, {4, "0"}, {20, "NG"}}), "\n", "7",
       {"Mary Ann Jones", "MARY", "Lewisville, Tx.", "38400", "Jim Sysop", 110, 126, 0, true, 3, "7", "07", {}}},
      {"7,E caller is plain; COM2", "DOOR.SYS", DoorSys({{1, "COM2:"}, {4, "$10"}, {20, "7e"}}), "\r\n", "1",
       {"Mary Ann Jones", "MARY", "Lewisville, Tx.", "38400", "Jim Sysop", 110, 126, 0, false, 1, "16", "16", {}}},
      {"short DOOR.SYS: what is missing is empty", "DOOR.SYS",
       First(DoorSys(), 12), "\r\n", "1",
       {"Mary Ann Jones", "MARY", "Lewisville, Tx.", "38400", "", 0, 0, 1, false, 0, "3", "03", {}}},
      {"DOOR.SYS junk numbers", "DOOR.SYS", DoorSys({{4, "node 3"}, {15, "1e2"}, {19, "-"}}), "\r\n", "9",
       {"Mary Ann Jones", "MARY", "Lewisville, Tx.", "38400", "Jim Sysop", 0, 0, 1, false, 0, "9", "09", {}}},
      {"dorinfo3.def names node 3", "dorinfo3.def",
       {"NIGHT OWL", "jim", "sysop", "COM1", "2400 BAUD,N,8,1", "", "john", "smith", "Springfield", "0", "10", "20"},
       "\r\n", "1",
       {"John Smith", "john", "Springfield", "2400 BAUD,N,8,1", "Jim Sysop", 10, 20, 0, false, 0, "3", "03", {}}},
      {"DORINFO1.DEF keeps the configuration's node", "DORINFO1.DEF",
       {"NIGHT OWL", "jim", "sysop", "COM1", "2400 BAUD,N,8,1", "", "john", "smith", "Springfield", "0", "10", "20"},
       "\n", "2",
       {"John Smith", "john", "Springfield", "2400 BAUD,N,8,1", "Jim Sysop", 10, 20, 0, false, 0, "2", "02", {}}},
  };

  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::FakePlatform p;
    Kit.ComPort = 3;
    p.WriteFile(std::string("node/") + c.fileName, Joined(c.lines, c.lineEnd));

    ASSERT_EQ(fakes::HaltCode([&] { kit::GetDropFile(c.configNode, std::string("node/") + c.fileName); }), -1);

    const Expected& e = c.expected;
    EXPECT_EQ(Kit.UserName, e.userName);
    EXPECT_EQ(Kit.UserFirstName, e.firstName);
    EXPECT_EQ(Kit.Location, e.location);
    EXPECT_EQ(Kit.BaudText, e.baud);
    EXPECT_EQ(Kit.SysopName, e.sysop);
    EXPECT_EQ(Kit.SecurityLevel, e.security);
    EXPECT_EQ(Kit.MinutesLeft, e.minutes);
    EXPECT_EQ(Kit.GraphicsMode, e.graphics);
    EXPECT_EQ(Kit.LocalMode, e.local);
    EXPECT_EQ(Kit.ComPort, e.comPort);
    EXPECT_EQ(Kit.Node, e.node);
    EXPECT_EQ(Kit.LineText, e.lineText);
    EXPECT_NE(Kit.StatusTop[1].View().find("[Line " + e.lineText + "]"), std::string::npos) << Kit.StatusTop[1].View();
    EXPECT_EQ(p.serial.callerSockets, e.sockets);
  }
}

TEST(DropFiles, SearchOrderInTheDropDirectory) {
  const std::vector<std::string> named = {"A", "", "", "COM0", "", "", "first"};
  const std::vector<std::string> node2 = {"B", "", "", "COM0", "", "", "second"};
  const std::vector<std::string> door32 = Door32({{1, "0"}, {6, "third"}, {11, ""}});
  const std::vector<std::string> doorSys = DoorSys({{1, "COM0:"}, {4, ""}, {10, "fourth"}});

  struct SearchCase {
    const char* node;
    std::vector<std::pair<std::string, std::vector<std::string>>> files;
    const char* caller;
    std::vector<std::string> lookedFor;
  };
  const std::vector<SearchCase> cases = {
      {"2", {{"dorinfo1.def", named}, {"DORINFO2.DEF", node2}, {"door32.sys", door32}}, "First",
       {"dorinfo1.def"}},
      {"2", {{"dorinfo2.def", node2}, {"door32.sys", door32}, {"DOOR.SYS", doorSys}}, "Second",
       {"dorinfo1.def", "DORINFO2.DEF"}},
      {"2", {{"door32.sys", door32}, {"door.sys", doorSys}}, "Third",
       {"dorinfo1.def", "DORINFO2.DEF", "DOOR32.SYS"}},
      {"1", {{"DOOR.SYS", doorSys}}, "Fourth", {"dorinfo1.def", "DOOR32.SYS", "DOOR.SYS"}},
  };

  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.caller);
    fakes::FakePlatform p;
    Kit.DebugLog = true;
    for (const auto& [name, lines] : c.files) p.WriteFile("drop/" + name, Joined(lines, "\r\n"));

    ASSERT_EQ(fakes::HaltCode([&] { kit::GetDorinfo(c.node, "drop"); }), -1);

    EXPECT_EQ(Kit.UserName, c.caller);
    EXPECT_EQ(Kit.Node, c.node);
    std::string log = p.ReadFile("KQ_Debug.Log");
    std::string looked;
    for (std::size_t at = log.find("Searching For "); at != std::string::npos; at = log.find("Searching For ", at + 1))
      looked += log.substr(at + 14, log.find("\r\n", at) - at - 14) + " ";
    std::string wanted;
    for (const std::string& name : c.lookedFor) wanted += "drop\\" + name + " ";
    EXPECT_EQ(looked, wanted);
  }
}

TEST(DropFiles, NoneThereOrANameOfNoKnownKindEndsWithCode4) {
  {
    fakes::FakePlatform p;
    Kit.DebugLog = true;
    p.WriteFile("drop/VEXO.CFG", "");

    EXPECT_EQ(fakes::HaltCode([] { kit::GetDorinfo("3", "drop"); }), 4);

    std::string log = p.ReadFile("KQ_Debug.Log");
    for (const char* name : {"dorinfo1.def", "DORINFO3.DEF", "DOOR32.SYS", "DOOR.SYS"})
      EXPECT_NE(log.find(std::string("Could not find drop\\") + name + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(Kit.Node, "3");
  }
  for (const char* named : {"drop/door32.sys", "drop/DORINFO.DEF", "drop/exitinfo.bbs"}) {
    SCOPED_TRACE(named);
    fakes::FakePlatform p;
    p.WriteFile("drop/exitinfo.bbs", "");
    p.WriteFile("drop/DORINFO.DEF", "");

    EXPECT_EQ(fakes::HaltCode([named] { kit::GetDropFile("1", named); }), 4);
    EXPECT_EQ(Kit.Node, "1");
  }
  fakes::FakePlatform p;
  p.WriteFile("drop/exitinfo.bbs", "");
  fakes::HaltCode([] { kit::GetDropFile("1", "drop/exitinfo.bbs"); });
  EXPECT_NE(p.console.output.find("\xFE drop/exitinfo.bbs is not a drop file"), std::string::npos)
      << p.console.output;
}

}  // namespace
