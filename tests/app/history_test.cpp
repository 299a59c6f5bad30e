#include "app/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/relay_log.h"
#include "platform/files/files.h"
#include "tests/fakes/fakes.h"

namespace {

using app::HistoryEntry;

struct HistoryTest : ::testing::Test {
  fakes::FakePlatform fake;
};

HistoryEntry Foreign() {
  HistoryEntry e;
  e.Date = "04 Jan 27  21:00:00";
  e.Zone = "0100";
  e.From = "Anna Lind";
  e.Bbs = "The Birch Board";
  e.MessageId = "2:5/7 0000abcd";
  e.Lines = {"first line", "second line"};
  return e;
}

std::string Shown(const HistoryEntry& e) {
  std::string out = e.Date + "|" + e.Zone + "|" + e.From + "|" + e.Bbs + "|" + e.MessageId + "|" +
                    (e.Local ? "local|" : "") + (e.Pending ? "pending|" : "");
  for (const std::string& l : e.Lines) out += l + "|";
  return out;
}

// What a peer can put in any field of a packet.
const std::vector<std::string> kHostile = {
    "a\rb", "a\nb", "a\r\nb", "\x1b[2J\x1b[6n", std::string("a\0b", 3), "a\x1a" "b", "\\", "a\\0Db",
    "End", "Message", "Pending", "Local", "\r\nEnd\r\nMessage\r\nDate 04 Jan 27  22:00:00\r\nLocal\r\nPending\r\n"
    "Line forged\r\nEnd\r\nMessage",
};

TEST_F(HistoryTest, AnyBytesInAnyFieldComeBackWholeAndForgeNoRecord) {
  for (const std::string& hostile : kHostile) {
    for (int field = 0; field < 6; ++field) {
      HistoryEntry e = Foreign();
      std::string* slots[] = {&e.Date, &e.Zone, &e.From, &e.Bbs, &e.MessageId, &e.Lines[1]};
      *slots[field] = hostile;
      HistoryEntry local = Foreign();
      local.Local = true;
      std::vector<HistoryEntry> history = {e, local};
      ASSERT_TRUE(app::WriteHistory(history));

      std::string file = fake.ReadFile(app::kHistoryName);
      for (char c : file)
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 || c == '\r' || c == '\n') << int(c);

      std::vector<HistoryEntry> back = app::ReadHistory();
      ASSERT_EQ(back.size(), 2u) << "field " << field << " holding " << hostile;
      EXPECT_EQ(Shown(back[0]), Shown(e));
      EXPECT_EQ(Shown(back[1]), Shown(local));
      EXPECT_FALSE(fake.Exists("VEXOHIST.BAD"));
    }
  }
}

TEST_F(HistoryTest, AFileOfTheDoorBeforeReadsAsItWasWritten) {
  fake.WriteFile(app::kHistoryName,
                 "Message\r\nDate 04 Jan 27  21:00:00\r\nZone 0100\r\nFrom Anna Lind\r\nBbs The Birch Board\r\n"
                 "Id 2:5/7 0000abcd\r\nLine C:\\BBS\\ is where it is\r\nEnd\r\n"
                 "Message\r\nDate 04 Jan 27  22:00:00\r\nZone 0100\r\nFrom Bo\r\nBbs Here\r\nId 1:2/3 1\r\n"
                 "Local\r\nPending\r\nLine \r\nEnd\r\n");
  std::vector<HistoryEntry> back = app::ReadHistory();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(Shown(back[0]), "04 Jan 27  21:00:00|0100|Anna Lind|The Birch Board|2:5/7 0000abcd|"
                            "C:\\BBS\\ is where it is|");
  EXPECT_EQ(Shown(back[1]), "04 Jan 27  22:00:00|0100|Bo|Here|1:2/3 1|local|pending||");

  // An empty file is what the door before wrote for an empty history.
  fake.WriteFile(app::kHistoryName, "");
  EXPECT_TRUE(app::ReadHistory().empty());
  EXPECT_FALSE(fake.Exists("VEXOHIST.BAD"));
}

TEST_F(HistoryTest, ADamagedFileIsSetAsideWholeAndReported) {
  const std::string entry = "Message\r\nDate d\r\nZone z\r\nFrom f\r\nBbs b\r\nId i\r\nLine l\r\nEnd\r\n";
  struct Case {
    std::string file;
    int line;
  };
  const std::vector<Case> cases = {
      {"Format 2\r\n" + entry + "Message\r\nDate d\r\nLine cut", 12},  // a record cut off
      {"Format 2\r\n" + entry + "Message\r\nColour red\r\nEnd\r\n", 11},  // an unknown key
      {"Format 2\r\nMessage\r\nFrom a\\4\r\nEnd\r\n", 3},                 // an escape cut short
      {"Format 2\r\nMessage\r\nFrom a\\ZZb\r\nEnd\r\n", 3},               // not hex
      {"Format 2\r\nMessage\r\nFrom \\41\r\nEnd\r\n", 3},                 // not a byte the writer escapes
      {"Format 2\r\nMessage\r\nFrom \x1b[2J\r\nEnd\r\n", 3},              // a raw control byte
      {"Format 2\r\nMessage\r\nFrom a\r\nFrom b\r\nEnd\r\n", 4},          // a field twice
      {"Format 2\r\nMessage\r\nLine " + std::string(250, 'x') + "\r\nEnd\r\n", 3},  // cut by the reader
      {"Format 2\r\n" + entry + "stray\r\n", 10},                          // outside a message
      {entry + "Message\r\nDate 04 Jan 27\r\n0100\r\nEnd\r\n", 11},        // an old file a CR split
      {"Format 3\r\n" + entry, 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    fake.WriteFile(app::kHistoryName, cases[i].file);
    fake.WriteFile("VEXOHIST.BAD", "an earlier one");
    EXPECT_TRUE(app::ReadHistory().empty());
    EXPECT_FALSE(fake.Exists(app::kHistoryName));
    EXPECT_EQ(fake.ReadFile("VEXOHIST.BAD"), "an earlier one");
    std::string aside = "VEXOHIST.BAD." + std::to_string(i + 1);
    EXPECT_EQ(fake.ReadFile(aside), cases[i].file);
    std::string log = fake.ReadFile(app::kNetLogName);
    EXPECT_NE(log.find("VEXOHIST.DAT is damaged at line " + std::to_string(cases[i].line) + " "), std::string::npos)
        << log;
    EXPECT_NE(log.find("set aside as " + aside), std::string::npos);

    // The next writer begins anew beside it.
    std::vector<HistoryEntry> one = {Foreign()};
    ASSERT_TRUE(app::WriteHistory(one));
    EXPECT_EQ(app::ReadHistory().size(), 1u);
  }
}

TEST_F(HistoryTest, AFieldTooLongForALineKeepsTheStartThatFits) {
  HistoryEntry e = Foreign();
  e.From = std::string(300, '\x1b');
  e.Lines = {std::string(300, 'y')};
  std::vector<HistoryEntry> history = {e};
  ASSERT_TRUE(app::WriteHistory(history));
  std::vector<HistoryEntry> back = app::ReadHistory();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].From, std::string((254 - 5) / 3, '\x1b'));
  EXPECT_EQ(back[0].Lines, std::vector<std::string>{std::string(254 - 5, 'y')});
}

struct SeenTest : HistoryTest {
  void SetDay(int year, int month, int day) {
    fake.clock.year = year;
    fake.clock.month = month;
    fake.clock.day = day;
  }
};

TEST_F(SeenTest, IdsOfAnyBytesAreKeptNinetyDaysFromTheDayTheyWereMet) {
  SetDay(2027, 1, 1);
  app::SeenList seen;
  for (const std::string& id : kHostile) app::MarkSeen(seen, id);
  const std::string longId = "1:2/3 " + std::string(300, 'f');
  app::MarkSeen(seen, longId);
  ASSERT_TRUE(app::WriteSeen(seen));

  SetDay(2027, 3, 1);
  seen = app::ReadSeen();
  app::MarkSeen(seen, "2:5/7 0000beef");
  app::MarkSeen(seen, kHostile[0]);  // met again: its first day stands
  ASSERT_TRUE(app::WriteSeen(seen));

  SetDay(2027, 4, 1);  // 90 days after the first
  seen = app::ReadSeen();
  for (const std::string& id : kHostile) EXPECT_TRUE(app::SeenBefore(seen, id)) << id;
  EXPECT_TRUE(app::SeenBefore(seen, longId));
  EXPECT_FALSE(app::SeenBefore(seen, "2:5/7 00000000"));
  ASSERT_TRUE(app::WriteSeen(seen));

  SetDay(2027, 4, 2);
  seen = app::ReadSeen();
  ASSERT_TRUE(app::WriteSeen(seen));
  seen = app::ReadSeen();
  EXPECT_FALSE(app::SeenBefore(seen, kHostile[0]));
  EXPECT_FALSE(app::SeenBefore(seen, longId));
  EXPECT_TRUE(app::SeenBefore(seen, "2:5/7 0000beef"));
  EXPECT_EQ(seen.Size(), 1u);
  EXPECT_EQ(fake.ReadFile(app::kSeenName), "Format 2\r\nSeen 2027-03-01 2:5/7 0000beef\r\n");
}

TEST_F(SeenTest, ABareListOfTheDoorBeforeIsMetToday) {
  SetDay(2027, 1, 4);
  fake.WriteFile(app::kSeenName, "1:2/3 00000001\r\n\r\n2:5/7 0000abcd\r\n");
  app::SeenList seen = app::ReadSeen();
  EXPECT_TRUE(app::SeenBefore(seen, "1:2/3 00000001"));
  EXPECT_TRUE(app::SeenBefore(seen, "2:5/7 0000abcd"));
  ASSERT_TRUE(app::WriteSeen(seen));
  EXPECT_EQ(fake.ReadFile(app::kSeenName),
            "Format 2\r\nSeen 2027-01-04 1:2/3 00000001\r\nSeen 2027-01-04 2:5/7 0000abcd\r\n");
}

TEST_F(SeenTest, ADamagedListIsSetAsideAndADateAheadCountsAsToday) {
  SetDay(2027, 1, 4);
  for (std::string broken : {"Format 2\r\nSeen 2027-13-01 x\r\n", "Format 2\r\nSeen 2027-01-01\r\n",
                                    "Format 2\r\n1:2/3 00000001\r\n", "Format 2\r\nSeen 2027-01-01 a\\0\r\n"}) {
    fake.WriteFile(app::kSeenName, broken);
    EXPECT_TRUE(app::ReadSeen().Size() == 0) << broken;
    EXPECT_EQ(fake.ReadFile("VEXOSEEN.BAD"), broken);
    EXPECT_NE(fake.ReadFile(app::kNetLogName).find("VEXOSEEN.DAT is damaged at line 2"), std::string::npos);
    fake.WriteFile("VEXOSEEN.BAD", "");
    platform::Erase("VEXOSEEN.BAD");
  }

  fake.WriteFile(app::kSeenName, "Format 2\r\nSeen 2099-01-01 1:2/3 00000001\r\n");
  app::SeenList seen = app::ReadSeen();
  ASSERT_TRUE(app::WriteSeen(seen));
  EXPECT_EQ(fake.ReadFile(app::kSeenName), "Format 2\r\nSeen 2027-01-04 1:2/3 00000001\r\n");
}

// A toss holds every id of a big packet in the list, and takes a broken
// file's ids back out: past the growth of its table and back again.
TEST_F(SeenTest, ManyIdsAreFoundAndAFilesIdsCanBeTakenBack) {
  SetDay(2027, 1, 4);
  app::SeenList seen;
  auto id = [](int n) { return "1:2/3 " + std::to_string(n); };
  for (int n = 0; n < 5000; ++n) app::MarkSeen(seen, id(n));
  std::size_t before = seen.Size();
  for (int n = 5000; n < 9000; ++n) app::MarkSeen(seen, id(n));
  app::MarkSeen(seen, id(10));  // met again, no second entry
  EXPECT_EQ(seen.Size(), 9000u);
  seen.TruncateTo(before);
  for (int n : {0, 10, 4999}) EXPECT_TRUE(app::SeenBefore(seen, id(n))) << n;
  for (int n : {5000, 8999}) EXPECT_FALSE(app::SeenBefore(seen, id(n))) << n;
  app::MarkSeen(seen, id(6000));
  EXPECT_TRUE(app::SeenBefore(seen, id(6000)));
  EXPECT_EQ(seen.Id(seen.Size() - 1), id(6000));
}

}  // namespace
