#include "app/net_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/door_state.h"
#include "tests/fakes/fakes.h"

namespace {

using fakes::CrLf;

const std::vector<std::string> kGood = {"; a node of net 103", "Address  1:103/705   ; this BBS",
                                        "Uplink\t1:103/1", "Area vexo", "Outbound /var/spool/ftn/out",
                                        "Inbound /var/spool/ftn/vexo", "Password Xq7r2", "Origin The Lantern Room"};

struct NetConfigTest : ::testing::Test {
  fakes::FakePlatform fake;

  int Read(const std::vector<std::string>& lines) {
    fake.WriteFile(app::kNetConfigName, CrLf(lines));
    return fakes::HaltCode([] { app::ReadNetConfig(); });
  }
};

TEST_F(NetConfigTest, AGoodFileIsReadWhole) {
  ASSERT_EQ(Read(kGood), -1);
  EXPECT_TRUE(app::Net.On);
  EXPECT_EQ(kit::ftn::AddressText(app::Net.Address), "1:103/705");
  EXPECT_EQ(kit::ftn::AddressText(app::Net.Uplink), "1:103/1");
  EXPECT_EQ(app::Net.Area, "VEXO");
  EXPECT_EQ(app::Net.Outbound, "/var/spool/ftn/out");
  EXPECT_EQ(app::Net.Inbound, "/var/spool/ftn/vexo");
  EXPECT_EQ(app::Net.Password, "Xq7r2");
  EXPECT_EQ(app::Net.Origin, "The Lantern Room");
}

// Each mistake stops the door with a report of the file, the line and the
// key; the password's value, "Xq7r2" in every case, is never in it.
TEST_F(NetConfigTest, AMistakeNamesTheFileTheLineAndTheKeyNeverTheValue) {
  struct Case {
    int line;  // 1-based line of kGood replaced (0: none), or past its end
    std::string text;
    std::string said;
  } cases[] = {
      {7, "Passwd Xq7r2", "line 7: \"Passwd\" is not a key"},
      {7, "Password: Xq7r2", "line 7: \"Password:\" is not a key"},
      {7, "Password:Xq7r2", "line 7: \"Password:...\" is not a key"},
      {7, "Password=Xq7r2", "line 7: \"Password=...\" is not a key"},
      {7, "PasswordXq7r2", "line 7: \"Password...\" is not a key"},
      {7, "PktPassword Xq7r2", "line 7: \"PktPassword\" is not a key"},
      {7, "Password Xq7r2Xq7r2", "line 7: Password is longer than 8 characters"},
      {7, "Password Xq7\tr2", "line 7: Password holds a control byte"},
      {8, std::string("Origin The\0Lantern Xq7r2", 24), "line 8: Origin holds a control byte"},
      {8, "Origin The\x1b[2JLantern", "line 8: Origin holds a control byte"},
      {8, "Origin The\tLantern", "line 8: Origin holds a control byte"},
      {8, "Origin " + std::string(60, 'x'), "line 8: Origin is longer than the 56 characters"},
      {4, "Area " + std::string(61, 'V'), "line 4: Area is longer than 60 characters"},
      {4, "Area VEXO CHAT", "line 4: Area is one word"},
      {2, "Address 1:103", "line 2: Address is not an address"},
      {3, "Uplink", "line 3: Uplink has no value"},
      {8, "Address 1:103/9", "line 8: Address is given twice"},
      {2, "; Address gone", "line 9: the file names no Address"},
      {6, "", "line 9: the file names no Inbound"},
      {5, "Outbound " + std::string(260, 'o'), "line 5: is too long to be read whole"},
      {8, "Col\x1bour Xq7r2", "line 8: \"Col^[our\" is not a key"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = kGood;
    lines[static_cast<std::size_t>(c.line - 1)] = c.text;
    ASSERT_EQ(Read(lines), 201) << c.text;
    std::string report(app::Door.FaultDetail.View());
    EXPECT_EQ(report.rfind("VEXONET.CFG " + c.said, 0), 0u) << c.text << "\n" << report;
    EXPECT_EQ(report.find("Xq7"), std::string::npos) << report;
    EXPECT_EQ(report.find("Lantern"), std::string::npos) << report;
    for (char ch : report) EXPECT_GE(static_cast<unsigned char>(ch), 32) << report;
  }
}

TEST_F(NetConfigTest, AnEmptyPasswordAndTheDefaultOriginStand) {
  std::vector<std::string> lines = kGood;
  lines[6] = "Password";
  lines[7] = "";
  ASSERT_EQ(Read(lines), -1);
  EXPECT_EQ(app::Net.Password, "");
  EXPECT_TRUE(app::Net.On);
}

}  // namespace
