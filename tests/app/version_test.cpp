// The version is written once, in the program; the manual page's header and
// the package's changelog must say the same one. A package built for one
// release carries its own suffix (2.15~deb12u1, 2.15-1), so only the upstream
// part before it is compared.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/door_state.h"

namespace {

std::string FirstLineStartingWith(const std::string& path, const std::string& start) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(start)) return line;
  return {};
}

std::string Upstream(std::string version) { return version.substr(0, version.find_first_of("~-")); }

TEST(Version, TheManualAndTheChangelogSayTheProgramsVersion) {
  std::string version = app::kVersionText;
  ASSERT_TRUE(version.starts_with("v")) << version;
  version.erase(0, 1);

  std::string changelog = FirstLineStartingWith(VEXO_SOURCE_DIR "/debian/changelog", "vexo (");
  ASSERT_FALSE(changelog.empty());
  std::size_t open = changelog.find('('), close = changelog.find(')');
  ASSERT_NE(close, std::string::npos) << changelog;
  EXPECT_EQ(Upstream(changelog.substr(open + 1, close - open - 1)), version) << changelog;

  std::string header = FirstLineStartingWith(VEXO_SOURCE_DIR "/doc/vexo.1", ".TH ");
  EXPECT_NE(header.find("\"VEXO " + version + "\""), std::string::npos) << header;
}

}  // namespace
