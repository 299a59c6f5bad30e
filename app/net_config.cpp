// The network configuration. Only the password's line is never quoted back:
// the report of a broken one names the line and the key, not what it holds.
#include "app/net_config.h"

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

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view WithoutComment(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] == ';' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  return line;
}

[[noreturn]] void Reject(platform::TextFile& file, std::string_view fileName, int lineNumber,
                         std::string_view problem) {
  platform::CloseText(file);
  kit::Str report = kit::Join({fileName, " line "});
  report += NumberText(lineNumber);
  report += ": ";
  report += problem;
  ReportFaultDetail(report);
  platform::RunError(kBadNetLine);
}

bool Address(std::string_view value, kit::ftn::Address& address) { return kit::ftn::ParseAddress(value, address); }

}  // namespace

void ReadNetConfig(std::string_view fileName) {
  Net = NetConfig{};
  if (!kit::FileExists(fileName)) return;

  platform::TextFile file;
  if (platform::OpenText(file, fileName, platform::OpenMode::Read) != platform::kOk) platform::Halt(11);

  bool haveAddress = false, haveUplink = false;
  std::string line;
  int number = 0;
  while (platform::ReadLine(file, line)) {
    ++number;
    std::string_view text = Trimmed(WithoutComment(line));
    if (text.empty()) continue;
    std::size_t blank = text.find_first_of(" \t");
    std::string key(UpperCase437(text.substr(0, blank)).View());
    std::string_view value = blank == std::string_view::npos ? std::string_view() : Trimmed(text.substr(blank));

    if (key == "ADDRESS" || key == "UPLINK") {
      kit::ftn::Address& address = key == "ADDRESS" ? Net.Address : Net.Uplink;
      if (!Address(value, address))
        Reject(file, fileName, number, kit::Join({key == "ADDRESS" ? "Address" : "Uplink", " \"", value,
                                                 "\" is not an address zone:net/node[.point]"}));
      (key == "ADDRESS" ? haveAddress : haveUplink) = true;
    } else if (key == "AREA" && !value.empty() && value.find_first_of(" \t") == std::string_view::npos) {
      Net.Area = UpperCase437(value).View();
    } else if (key == "OUTBOUND" && !value.empty()) {
      Net.Outbound = value;
    } else if (key == "INBOUND" && !value.empty()) {
      Net.Inbound = value;
    } else if (key == "PASSWORD") {
      if (value.size() > 8) Reject(file, fileName, number, "Password is longer than 8 characters");
      Net.Password = value;
    } else if (key == "ORIGIN" && !value.empty()) {
      Net.Origin = value;
    } else {
      kit::Str problem = "\"";
      problem += key == "PASSWORD" ? std::string_view("Password ...") : text;
      problem += "\" is not understood (keys: Address, Uplink, Area, Outbound, Inbound, Password, Origin)";
      Reject(file, fileName, number, problem);
    }
  }

  ++number;
  if (!haveAddress) Reject(file, fileName, number, "the file names no Address");
  if (!haveUplink) Reject(file, fileName, number, "the file names no Uplink");
  if (Net.Outbound.empty()) Reject(file, fileName, number, "the file names no Outbound");
  if (Net.Inbound.empty()) Reject(file, fileName, number, "the file names no Inbound");
  platform::CloseText(file);

  if (Net.Origin.empty()) Net.Origin = Config.ConfigBbsName.View();
  Net.On = true;
}

}  // namespace app
