// The toss and the export against a tosser no one here wrote, Debian's
// crashmail: it takes the door's packet once and sends it on to another
// door unchanged, and its crashwrite makes packets the door takes alone
// and in a ZIP bundle made by zip. Then what a hostile or careless peer may
// put in an inbound: files of every kind, and packets with control bytes in
// every field, huge lines and a huge message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/ftn/packet.h"
#include "tests/integration/door_runner.h"
#include "tests/integration/ftn_bbs.h"

namespace integration {
namespace {

namespace fs = std::filesystem;

// A crashmail node 1:1/2 with two links: 1:1/1 (the door A) and 1:1/3
// (the door B), both given the area VEXO.
struct Crashmail {
  // Every path in the prefs below is built from this node's directory, and the tests drop packets
  // into its in directory through the same member.
  Node node;

  Crashmail() {
    // The prefs name these directories, so they are made before crashmail first runs. PACKETDIR
    // and OUTBOUND are both out, which is why PacketsOut looks there and nowhere else.
    for (const char* d : {"in", "out", "tmp", "pkt", "msg/VEXO", "msg/BAD"}) fs::create_directories(node.Path(d));
    std::string p = node.dir;
    // The password on each NODE line has to match the one the test gives its Bbs: Secret1 for
    // 1:1/1 and Secret3 for 1:1/3. EXPORT names both links for VEXO, so a message that comes in
    // from the one goes out to the other.
    node.Write("crashmail.prefs", "SYSOP \"Sysop\"\nLOGFILE \"" + p + "/cm.log\"\nLOGLEVEL 6\nDUPEFILE \"" + p +
                                      "/dupes\" 200\nDUPEMODE BAD\nDEFAULTZONE 1\nINBOUND \"" + p +
                                      "/in\"\nOUTBOUND \"" + p + "/out\"\nTEMPDIR \"" + p + "/tmp\"\nCREATEPKTDIR \"" +
                                      p + "/pkt\"\nPACKETDIR \"" + p + "/out\"\nSTATSFILE \"" + p +
                                      "/stats\"\nAKA 1:1/2\nDOMAIN \"FidoNet\"\nNODE 1:1/1 \"\" \"Secret1\"\n"
                                      "NODE 1:1/3 \"\" \"Secret3\"\nAREA \"BAD\" 1:1/2 MSG \"" +
                                      p + "/msg/BAD\"\nAREA \"VEXO\" 1:1/2 MSG \"" + p +
                                      "/msg/VEXO\"\nEXPORT 1:1/1 1:1/3\n");
  }

  // The log of this toss alone.
  std::string Toss() {
    // The log grows from toss to toss. Its old length is taken before the run, and only what lies
    // past it is returned, so a count found in the result cannot stem from an earlier toss. Before
    // the first toss there is no log, the length is 0 and the whole log is returned.
    std::string before = node.Exists("cm.log") ? node.Read("cm.log") : "";
    DoorOptions o;
    o.directory = node.dir;
    o.binary = "/usr/bin/crashmail";
    o.args = {"SETTINGS", node.Path("crashmail.prefs"), "TOSS"};
    DoorRun r = RunDoor(o);
    // EXPECT and not ASSERT, since a gtest ASSERT can only leave a function that returns void.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return node.Read("cm.log").substr(before.size());
  }

  // The packets it has for 1:1/3, oldest first.
  std::vector<std::string> PacketsOut() const {
    std::vector<std::string> paths;
    for (const auto& e : fs::directory_iterator(node.Path("out")))
      if (e.path().extension() == ".pkt") paths.push_back(e.path().string());
    // A directory_iterator promises no order, so the paths are sorted by name to give the same
    // result on each run.
    std::sort(paths.begin(), paths.end());
    return paths;
  }
};

// A message made by crashwrite from 1:1/2 to 1:1/1 with password Secret1.
// Its ids come from the clock's second, so a second one in the same second
// goes without.
std::string Crashwrite(Node& dir, const std::string& from, const std::string& text, bool withId = true) {
  fs::path where = dir.Path("cw");
  // The directory is emptied on each call so that the search at the end can only find the packet
  // of this call. The path returned by an earlier call for the same node is therefore gone: copy
  // or pack that file before calling again.
  fs::remove_all(where);
  fs::create_directories(where);
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before crashwrite reads it.
  std::ofstream(where / "text.txt", std::ios::binary) << text;
  DoorOptions o;
  o.directory = where.string();
  o.binary = "/usr/bin/crashwrite";
  o.args = {"DIR", where.string(), "FROMNAME", from, "FROMADDR", "1:1/2", "TOADDR", "1:1/1", "AREA", "VEXO",
            "ORIGIN", "Far Away", "PASSWORD", "Secret1", "SUBJECT", "Hello", "TEXT", (where / "text.txt").string()};
  if (!withId) o.args.push_back("NOMSGID");
  DoorRun r = RunDoor(o);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const auto& e : fs::directory_iterator(where))
    if (e.path().extension() == ".pkt") return e.path().string();
  // The empty path goes back to the caller, whose copy or zip of it then fails as well; this
  // message names the real cause first.
  ADD_FAILURE() << "crashwrite made no packet: " << r.output;
  return "";
}

// The message lines MSG.ASC shows, without the frame around them.
std::vector<std::string> ShownLines(const Node& node) {
  std::string text = node.Read("MSG.ASC");
  std::vector<std::string> lines;
  // Everything is found from the end of the sender's line. The searched text is 8 bytes long, so
  // at + 8 is the start of the next line, and the second search passes over that line, the empty
  // one under the heading. Without a heading the result is empty.
  std::size_t at = text.find(" says:\r\n");
  if (at == std::string::npos) return lines;
  at = text.find("\r\n", at + 8) + 2;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    std::string line = text.substr(at, end - at);
    // Message lines are indented by three spaces and the first line that is not ends the message.
    // Exactly three are taken off, so a space the writer typed stays: four spaces and AREA:escaped
    // come back as one space and AREA:escaped.
    if (line.rfind("   ", 0) != 0) break;
    lines.push_back(line.substr(3));
  }
  return lines;
}

bool HaveCrashmail() { return Have("crashmail") && Have("crashwrite"); }

TEST(FtnTossers, CrashmailTakesTheDoorsPacketOnceAndPassesTheTypedLinesOnAsTyped) {
  if (!HaveCrashmail()) GTEST_SKIP() << "no crashmail";
  Bbs a("The Lantern Room", "1:1/1", "1:1/2", "Secret1");
  Bbs b("The Far Room", "1:1/3", "1:1/2", "Secret3");
  Crashmail hub;
  // Lines that look like a packet's own control lines: area, tear, origin and seen-by. If the
  // export wrote them as they are, a tosser could take them for the real ones; the one with a
  // leading space shows that typed spaces survive too.
  const std::vector<std::string> typed = {"AREA:OTHER",    "--- not my tear", " * Origin: Fake (9:9/9)",
                                          "SEEN-BY: 9/9",  " AREA:escaped",   "---",
                                          "Last line here"};
  std::string keys;
  for (const std::string& line : typed) keys += line + "\r";
  // Each line got a CR in the loop and the last CR is cut off, so Save is given seven lines with
  // six Returns between them.
  ASSERT_EQ(a.Save("ANNA", "LIND", keys.substr(0, keys.size() - 1)).exitCode, 0);
  // Checked at the sending door first, so that a difference found later at the other door must
  // come from the way there.
  ASSERT_EQ(ShownLines(a.node), typed);

  // The file name is the link's net and node as four hex digits each, 1/2 giving 00010002. The
  // copy is named .pkt, as a packet in crashmail's inbound.
  fs::copy_file(a.node.Path("out/00010002.out"), hub.node.Path("in/00000001.pkt"));
  std::string first = hub.Toss();
  EXPECT_NE(first.find("Imported messages:      1"), std::string::npos) << first;
  EXPECT_NE(first.find("Bad messages:      0"), std::string::npos) << first;
  // The same bytes under a new file name, so only the message itself can give it away as a
  // duplicate.
  fs::copy_file(a.node.Path("out/00010002.out"), hub.node.Path("in/00000002.pkt"));
  std::string second = hub.Toss();
  EXPECT_NE(second.find("Duplicate messages:      1"), std::string::npos) << second;
  EXPECT_NE(second.find("Imported messages:      0"), std::string::npos) << second;

  std::vector<std::string> sent = hub.PacketsOut();
  // Still one packet after two tosses: the duplicate was not sent on. It is an ASSERT because
  // sent[0] is read next.
  ASSERT_EQ(sent.size(), 1u);
  fs::copy_file(sent[0], b.node.Path("in/00000001.pkt"));
  DoorRun toss = b.Command("--toss");
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  EXPECT_NE(toss.output.find("1 new message(s)"), std::string::npos) << toss.output;
  EXPECT_EQ(ShownLines(b.node), typed);
}

TEST(FtnTossers, CrashwritesPacketsArriveAloneAndInAZipBundleInTheRightCharacters) {
  if (!HaveCrashmail() || !Have("zip")) GTEST_SKIP() << "no crashmail or zip";
  Bbs a("The Lantern Room", "1:1/1", "1:1/2", "Secret1");
  // Grüße aus Köln, and a euro sign that code page 437 has no form of.
  std::string utf8 = "\x01" "CHRS: UTF-8 4\nGr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x82\xAC" "5\n";
  fs::copy_file(Crashwrite(a.node, "J\xC3\xB6rg", utf8), a.node.Path("in/00000001.pkt"));
  DoorRun toss = a.Command("--toss");
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  // Expected in code page 437: 81 is the u umlaut, E1 the sharp s and 94 the o umlaut. The three
  // UTF-8 bytes of the euro sign become a single question mark, so the price ends in ?5.
  EXPECT_EQ(ShownLines(a.node), std::vector<std::string>{"Gr\x81\xE1" "e aus K\x94ln ?5"});
  EXPECT_NE(a.node.Read("MSG.ASC").find("J\x94rg of Far Away says:"), std::string::npos);
  EXPECT_FALSE(a.node.Exists("in/00000001.pkt"));

  // The same words in another character set must give the same code page 437 bytes. The literal is
  // split after DF because a hex escape takes in every hex digit that follows, and the e would be
  // one.
  std::string latin1 = "\x01" "CHRS: LATIN-1 2\nGr\xFC\xDF" "e aus K\xF6ln, zum zweiten\n";
  std::string packet = Crashwrite(a.node, "J\xF6rg", latin1, false);
  DoorOptions zip;
  zip.directory = a.node.dir;
  zip.binary = "/usr/bin/zip";
  // With -j zip stores the bare file name without its directories, so the packet lies at the top
  // of the bundle.
  zip.args = {"-j", "-q", a.node.Path("in/00010002.mo0"), packet};
  ASSERT_EQ(RunDoor(zip).exitCode, 0);
  toss = a.Command("--toss");
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  EXPECT_NE(toss.output.find("tossed 1 packet(s): 1 new message(s)"), std::string::npos) << toss.output;
  EXPECT_EQ(ShownLines(a.node), std::vector<std::string>{"Gr\x81\xE1" "e aus K\x94ln, zum zweiten"});
  EXPECT_FALSE(a.node.Exists("in/00010002.mo0"));
}

// A packet from 1:1/2 to the door at 1:1/1 with these messages of the area.
std::string PacketOf(const std::vector<kit::ftn::PackedMessage>& messages, const std::string& password = "Secret1") {
  kit::ftn::Packet p;
  kit::ftn::ParseAddress("1:1/2", p.header.from);
  kit::ftn::ParseAddress("1:1/1", p.header.to);
  // The default is the password the tests give the door for this link; a test passes another one
  // to have the packet refused.
  p.header.password = password;
  p.messages = messages;
  return kit::ftn::WritePacket(p);
}

kit::ftn::PackedMessage Echo(const std::string& id, const std::string& body, const std::string& area = "VEXO") {
  kit::ftn::PackedMessage m;
  m.fromName = "Mallory";
  m.toName = "All";
  m.subject = "Hi";
  m.dateTime = "21 Dec 26  10:00:00";
  // The area line comes first, then the id line behind its 01 byte, the body, the tear line and
  // the origin. The body must end in a CR of its own, or the tear line would run on from its last
  // line. An empty id leaves the whole MSGID line out.
  m.text = "AREA:" + area + "\r" + (id.empty() ? "" : "\x01MSGID: " + id + "\r") + body +
           "--- x\r * Origin: Elsewhere (1:1/2)\r";
  return m;
}

// A ZIP file of the named files with these contents, made by zip.
void Zip(const Node& node, const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
  fs::path staging = node.Path("zipping");
  fs::remove_all(staging);
  fs::create_directories(staging);
  DoorOptions o;
  o.directory = staging.string();
  o.binary = "/usr/bin/zip";
  // zip runs inside the staging directory and gets bare file names, so the entries carry no path,
  // while the archive itself is written to the node.
  o.args = {"-q", node.Path(name)};
  for (const auto& [file, bytes] : files) {
    std::ofstream(staging / file, std::ios::binary) << bytes;
    o.args.push_back(file);
  }
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_EQ(RunDoor(o).exitCode, 0) << name;
  fs::remove_all(staging);
}

TEST(FtnTossers, EachKindOfFileInTheInboundIsTossedKeptOrMovedToBadAndNoneIsLost) {
  if (!Have("zip")) GTEST_SKIP() << "no zip";
  Bbs a("The Lantern Room", "1:1/1", "1:1/2", "Secret1");
  std::string good = PacketOf({Echo("1:1/2 00000001", "From the bundle\r")});
  // Only this bundle holds nothing but good packets, so it is the only one that may vanish after
  // the toss.
  Zip(a.node, "in/00010002.fr4",
      {{"00000001.pkt", good}, {"00000004.pkt", PacketOf({Echo("1:1/2 00000004", "Second in it\r")})}});
  // The packet in it is tossed, but the bundle has to stay because of the text file, which would
  // otherwise be lost.
  Zip(a.node, "in/00010002.we2", {{"00000002.pkt", PacketOf({Echo("1:1/2 00000002", "Also here\r")})},
                                  {"readme.txt", "a file for the BBS"}});
  Zip(a.node, "in/00010002.th3", {{"00000003.pkt", PacketOf({Echo("1:1/2 00000003", "Wrong\r")}, "guess")}});
  Zip(a.node, "in/NODELIST.Z12", {{"NODELIST.012", "; a nodelist"}});
  std::string zip = a.node.Read("in/00010002.fr4");
  // A ZIP file keeps its directory of entries at the end, so the first half still starts like a
  // ZIP file but cannot be read as a whole.
  a.node.Write("in/00010002.mo0", zip.substr(0, zip.size() / 2));
  a.node.Write("in/00010002.tu1", "\x1A\x08 an ARC file the door cannot read");
  a.node.Write("in/notes.txt", "not a packet");

  DoorRun toss = a.Command("--toss");
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  // Two packets from the fr4 bundle and one from the we2 bundle make three. The three moved to bad
  // are th3 with the wrong password, the halved mo0 and tu1.
  EXPECT_NE(toss.output.find("tossed 3 packet(s): 3 new message(s)"), std::string::npos) << toss.output;
  EXPECT_NE(toss.output.find("3 moved to bad"), std::string::npos) << toss.output;
  EXPECT_FALSE(a.node.Exists("in/00010002.fr4"));
  for (const char* kept : {"in/00010002.we2", "in/NODELIST.Z12", "in/notes.txt", "in/bad/00010002.mo0",
                           "in/bad/00010002.tu1", "in/bad/00010002.th3"})
    EXPECT_TRUE(a.node.Exists(kept)) << kept;
  std::string log = a.node.Read("VEXONET.LOG");
  EXPECT_NE(log.find("Bundle 00010002.th3 holds the packet 00000003.pkt, which has the wrong password"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Bundle 00010002.mo0 cannot be read"), std::string::npos) << log;
  EXPECT_NE(log.find("Bundle 00010002.tu1 is no bundle the door can read"), std::string::npos) << log;

  // What the door left alone is said once, not at every toss.
  toss = a.Command("--toss");
  // The we2 bundle is still in the inbound, so its packet is read again and its message
  // recognised. The files in bad are not tossed again.
  EXPECT_NE(toss.output.find("0 new message(s), 1 seen before"), std::string::npos) << toss.output;
  std::string again = a.node.Read("VEXONET.LOG");
  for (const char* once : {"notes.txt in the inbound", "NODELIST.Z12 in the inbound"}) {
    std::size_t first = again.find(once);
    EXPECT_NE(first, std::string::npos) << once;
    // Searching on from one past the first hit shows there is no second one.
    EXPECT_EQ(again.find(once, first + 1), std::string::npos) << once;
  }
}

TEST(FtnTossers, WithoutTheArchiveLibraryABundleWaitsInTheInboundForALaterToss) {
  if (!Have("zip")) GTEST_SKIP() << "no zip";
  Bbs a("The Lantern Room", "1:1/1", "1:1/2", "Secret1");
  Zip(a.node, "in/00010002.sa1", {{"00000001.pkt", PacketOf({Echo("1:1/2 00000001", "Waited\r")})}});
  // A file of the library's name that is no library hides the real one.
  fs::create_directories(a.node.Path("nolib"));
  a.node.Write("nolib/libarchive.so.13", "");
  // The options are filled in by hand because this run needs an environment of its own; the later
  // toss through Command goes without it and finds the library.
  DoorOptions o;
  o.directory = "/";
  o.args = {"--toss", a.node.dir};
  o.env["LD_LIBRARY_PATH"] = a.node.Path("nolib");
  DoorRun toss = integration::RunDoor(o);
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  // Neither tossed nor moved to bad: the fault lies with the machine and not with the bundle, so a
  // later toss must still find it in place.
  EXPECT_TRUE(a.node.Exists("in/00010002.sa1"));
  EXPECT_FALSE(a.node.Exists("in/bad/00010002.sa1"));
  EXPECT_NE(a.node.Read("VEXONET.LOG").find("no bundle can be read here: libarchive is not installed"),
            std::string::npos)
      << a.node.Read("VEXONET.LOG");

  toss = a.Command("--toss");
  EXPECT_NE(toss.output.find("tossed 1 packet(s): 1 new message(s)"), std::string::npos) << toss.output;
  EXPECT_FALSE(a.node.Exists("in/00010002.sa1"));
}

TEST(FtnTossers, AMessageWithoutAnIdIsAppliedOnceThoughItsPacketStaysForTheBbs) {
  Bbs a("The Lantern Room", "1:1/1", "1:1/2", "Secret1");
  // The message for OTHER, an area this door does not carry, is what keeps the packet in the
  // inbound. So the VEXO message is met again at the next toss, and with no id it has to be
  // recognised some other way.
  a.node.Write("in/00000001.pkt", PacketOf({Echo("", "No id here\r"), Echo("", "Elsewhere\r", "OTHER")}));
  for (const char* expected : {"1 new message(s), 0 seen", "0 new message(s), 1 seen"}) {
    DoorRun toss = a.Command("--toss");
    EXPECT_NE(toss.output.find(expected), std::string::npos) << toss.output;
    EXPECT_TRUE(a.node.Exists("in/00000001.pkt"));
  }
  DoorRun history = a.Command("--history");
  EXPECT_EQ(std::count(history.output.begin(), history.output.end(), '\n'), 1) << history.output;
}

TEST(FtnTossers, HostileFieldsReachNoRecordScreenOrLogRaw) {
  struct Case {
    const char* what;
    kit::ftn::PackedMessage message;
  };
  std::vector<Case> cases;
  // Four kinds of bad bytes, each put into four places, make 16 cases: CR and LF could split a
  // record or log line, the escape sequences could drive a terminal, and BEL and BS are plain
  // control bytes.
  for (std::string bad : {std::string("\r"), std::string("\n"), std::string("\x1b[2J\x1b[6n"), std::string("\x07\x08")}) {
    kit::ftn::PackedMessage m = Echo("1:1/2 0000000" + std::to_string(cases.size() + 1), "Body\r");
    m.fromName = "Eve" + bad + "Mallory";
    cases.push_back({"sender", m});
    // With a CR the id line ends early, and what follows starts with the door's own address.
    m = Echo("1:1/2 1" + bad + "1:1/1 00000001", "Body\r");
    cases.push_back({"message id", m});
    m = Echo("1:1/2 0000001" + std::to_string(cases.size()), "\x01TZUTC: 01" + bad + "00\rBody" + bad + "x\r");
    m.dateTime = "21 Dec" + bad + " 26  10:00:00";
    cases.push_back({"date, zone and text", m});
    m = Echo("1:1/2 0000002" + std::to_string(cases.size()), "Body\r");
    // 9 is the length of the word replaced, so only the origin's name changes and the address
    // behind it stays.
    m.text.replace(m.text.find("Elsewhere"), 9, "Else" + bad + "where");
    cases.push_back({"origin", m});
  }
  for (const Case& c : cases) {
    // A fresh door for each case, so the counts below are exact and no case is taken for a repeat
    // of another.
    Bbs a("The Lantern Room", "1:1/1", "1:1/2", "Secret1");
    a.node.Write("in/00000001.pkt", PacketOf({c.message}));
    DoorRun toss = a.Command("--toss");
    EXPECT_EQ(toss.exitCode, 0) << c.what;
    EXPECT_NE(toss.output.find("1 new message(s)"), std::string::npos) << c.what << toss.output;
    DoorRun history = a.Command("--history");
    // One message is one line of history; a raw LF let through from a field would make it two.
    EXPECT_EQ(std::count(history.output.begin(), history.output.end(), '\n'), 1) << c.what << history.output;
    std::string seen = a.node.Read("VEXOSEEN.DAT");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 2) << c.what << ": the format line and one id\n" << seen;
    // CR and LF are not searched for, as they end the lines of these texts themselves; the line
    // counts cover LF.
    for (const std::string& where : {toss.output, history.output, a.node.Read("VEXONET.LOG"), a.node.Read("MSG.ASC")})
      EXPECT_EQ(where.find_first_of(std::string("\x1b\x07\x08", 3)), std::string::npos) << c.what << ": " << where;
    std::string log = a.node.Read("VEXONET.LOG");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.what << log;
  }
  // A NUL ends a packed text, so one inside a text leaves the rest of it
  // where the next message should start: the packet is broken, and kept.
  Bbs a("The Lantern Room", "1:1/1", "1:1/2", "Secret1");
  std::string packet = PacketOf({Echo("1:1/2 00000001", "Before\rafter\r")});
  // The NUL replaces the CR right after the six letters of Before. It is put in after packing, and
  // the length of the packet does not change.
  packet[packet.find("Before") + 6] = '\0';
  a.node.Write("in/00000001.pkt", packet);
  DoorRun toss = a.Command("--toss");
  EXPECT_NE(toss.output.find("0 new message(s), 0 seen before or our own, 1 moved to bad"), std::string::npos)
      << toss.output;
  // The packet is kept byte for byte, and nothing of the message before the break reaches the
  // history.
  EXPECT_EQ(a.node.Read("in/bad/00000001.pkt"), packet);
  EXPECT_FALSE(a.node.Exists("VEXOHIST.DAT"));
}

TEST(FtnTossers, AMessageIsHeldToTheEditorsLinesAndColumnsAndAHugeOneIsSkipped) {
  Bbs a("The Lantern Room", "1:1/1", "1:1/2", "Secret1");
  std::string words;
  // These words make 1490 bytes in one paragraph, which needs at least 21 lines of 71 columns, so
  // this paragraph alone goes past the limit of 10.
  for (int i = 0; i < 200; ++i) words += "word" + std::to_string(i) + " ";
  std::string body = words + "\r" + std::string(150, 'x') + "\r";
  for (int i = 0; i < 20; ++i) body += "line " + std::to_string(i) + "\r";
  kit::ftn::PackedMessage huge = Echo("1:1/2 00000001", std::string(100 * 1024 * 1024, 'h') + "\r");
  kit::ftn::PackedMessage held = Echo("1:1/2 00000002", body);
  held.fromName = std::string(35, 'N');
  // The huge message comes first, so the second one only arrives if the door finds the true end of
  // the text it skips.
  a.node.Write("in/00000001.pkt", PacketOf({huge, held}));
  huge = {};
  DoorRun toss = a.Command("--toss");
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  EXPECT_NE(toss.output.find("1 new message(s), 0 seen before or our own, 1 too long and skipped"),
            std::string::npos)
      << toss.output;
  std::vector<std::string> lines = ShownLines(a.node);
  ASSERT_EQ(lines.size(), 10u);  // the configuration's most lines
  for (const std::string& line : lines) EXPECT_LE(line.size(), 71u) << line;
  EXPECT_EQ(lines[0].rfind("word0 word1 ", 0), 0u);
  // The line is broken between words and the space at the break stays at its end.
  EXPECT_EQ(lines[0].back(), ' ');
  std::string log = a.node.Read("VEXONET.LOG");
  EXPECT_NE(log.find("more than 10 lines"), std::string::npos) << log;
  EXPECT_NE(log.find("a message is skipped: a text longer than 65536 bytes"), std::string::npos) << log;
}

}  // namespace
}  // namespace integration
