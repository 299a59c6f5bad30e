// The network configuration. A report of a broken line names the file, the
// line and the key, never the value: the file holds the packet password, and
// a mistyped key may be the password's own line.
#include "app/net_config.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "app/config.h"
#include "app/termination.h"
#include "app/text_utils.h"
#include "kit/io/helpers.h"
#include "platform/files/text_file.h"
#include "platform/runtime.h"

namespace app {

NetConfig Net;

namespace {

constexpr std::uint16_t kBadNetLine = platform::kRangeCheckError;
constexpr std::size_t kLongestPassword = 8;
constexpr std::size_t kLongestArea = 60;
constexpr std::size_t kLongestKeyShown = 20;
constexpr std::string_view kOriginStart = " * Origin: ";
constexpr std::size_t kOriginLine = 79;

const std::string_view kKeys[] = {"Address", "Uplink", "Area", "Outbound", "Inbound", "Password", "Origin"};

std::string_view WithoutOuterBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view WithoutComment(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] == ';' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  return line;
}

bool SameKey(std::string_view a, std::string_view b) { return UpperCase437(a) == UpperCase437(b); }

// The key as the sysop wrote it, for a report. What follows a ":" or "=", or
// a known key run into its value ("Passwordx7"), may be the value, and is
// left out.
std::string KeyShown(std::string_view token) {
  std::size_t mark = token.find_first_of(":=");
  std::string_view key = token.substr(0, mark == std::string_view::npos ? token.size() : mark + 1);
  bool cut = key.size() < token.size();
  for (std::string_view known : kKeys)
    if (mark == std::string_view::npos && key.size() > known.size() && SameKey(key.substr(0, known.size()), known)) {
      key = key.substr(0, known.size());
      cut = true;
    }
  std::string shown(ShownText(key, kLongestKeyShown).View());
  return cut ? shown + "..." : shown;
}

[[noreturn]] void Reject(platform::TextFile& file, std::string_view fileName, int lineNumber,
                         std::string_view problem) {
  platform::CloseText(file);
  kit::Str report = kit::Join({ShownText(fileName).View(), " line "});
  report += NumberText(lineNumber);
  report += ": ";
  report += problem;
  ReportFaultDetail(report);
  platform::RunError(kBadNetLine);
}

}  // namespace

void ReadNetConfig(std::string_view fileName) {
  Net = NetConfig{};
  if (!kit::FileExists(fileName)) return;

  platform::TextFile file;
  if (platform::OpenText(file, fileName, platform::OpenMode::Read) != platform::kOk) platform::Halt(platform::kCannotOpenConfig);

  bool given[std::size(kKeys)] = {};
  int originLine = 0;
  std::string line;
  int number = 0;
  while (platform::ReadLine(file, line)) {
    ++number;
    // The reader keeps 255 characters of a line: one that long was cut.
    if (line.size() >= platform::kMaxLine) Reject(file, fileName, number, "is too long to be read whole");
    std::string_view text = WithoutOuterBlanks(WithoutComment(line));
    if (text.empty()) continue;
    std::size_t blank = text.find_first_of(" \t");
    std::string_view token = text.substr(0, blank);
    std::string_view value = blank == std::string_view::npos ? std::string_view() : WithoutOuterBlanks(text.substr(blank));

    const std::string_view* key = std::find_if(std::begin(kKeys), std::end(kKeys),
                                               [&](std::string_view k) { return SameKey(token, k); });
    if (key == std::end(kKeys)) {
      Reject(file, fileName, number,
             kit::Join({"\"", KeyShown(token), "\" is not a key (keys: Address, Uplink, Area, Outbound, Inbound, "
                                               "Password, Origin, each followed by a blank and its value)"}));
    }
    std::string_view name = *key;
    std::size_t index = static_cast<std::size_t>(key - std::begin(kKeys));
    auto fault = [&](std::string_view problem) { Reject(file, fileName, number, kit::Join({name, " ", problem})); };

    // A control byte would go into every packet (a NUL ends a text there) or
    // into a path; a tab between words is one too.
    if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<std::uint8_t>(c) < 32; }))
      fault("holds a control byte (a tab, a NUL, ...)");
    if (given[index]) fault("is given twice");
    if (value.empty() && name != "Password") fault("has no value");

    if (name == "Address" || name == "Uplink") {
      if (!kit::ftn::ParseAddress(value, name == "Address" ? Net.Address : Net.Uplink))
        fault("is not an address zone:net/node[.point]");
    } else if (name == "Area") {
      if (value.find(' ') != std::string_view::npos) fault("is one word, an area tag");
      if (value.size() > kLongestArea) fault("is longer than " + std::to_string(kLongestArea) + " characters");
      Net.Area = UpperCase437(value).View();
    } else if (name == "Outbound") {
      Net.Outbound = value;
    } else if (name == "Inbound") {
      Net.Inbound = value;
    } else if (name == "Password") {
      if (value.size() > kLongestPassword)
        fault("is longer than " + std::to_string(kLongestPassword) + " characters");
      Net.Password = value;
    } else {
      Net.Origin = value;
      originLine = number;
    }
    given[index] = true;
  }

  ++number;
  for (std::size_t needed : {0u, 1u, 3u, 4u})
    if (!given[needed]) Reject(file, fileName, number, kit::Join({"the file names no ", kKeys[needed]}));

  // The origin line ends in " (<address>)".
  std::size_t originRoom = kOriginLine - kOriginStart.size() - kit::ftn::AddressText(Net.Address).size() - 3;
  if (Net.Origin.size() > originRoom)
    Reject(file, fileName, originLine, "Origin is longer than the " + std::to_string(originRoom) +
                                           " characters the origin line has room for");
  platform::CloseText(file);

  if (Net.Origin.empty()) Net.Origin = Config.ConfigBbsName.View();
  Net.On = true;
}

}  // namespace app
