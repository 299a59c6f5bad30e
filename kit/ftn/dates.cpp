#include "kit/ftn/dates.h"

namespace kit::ftn {

std::string Two(int v) { return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }

std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

std::string ZoneText(int minutes) {
  std::string sign = minutes < 0 ? "-" : "";
  int a = minutes < 0 ? -minutes : minutes;
  return sign + Two(a / 60) + Two(a % 60);
}

int ZoneMinutes(std::string_view zone) {
  bool negative = !zone.empty() && zone.front() == '-';
  if (!zone.empty() && (zone.front() == '-' || zone.front() == '+')) zone.remove_prefix(1);
  if (zone.size() != 4) return 0;
  for (char c : zone)
    if (c < '0' || c > '9') return 0;
  int m = ((zone[0] - '0') * 10 + zone[1] - '0') * 60 + (zone[2] - '0') * 10 + zone[3] - '0';
  return negative ? -m : m;
}

std::int64_t UtcSeconds(std::string_view date, std::string_view zone) {
  static const std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (date.size() < 19) return 0;
  auto num = [&](std::size_t at) { return (date[at] - '0') * 10 + (date[at + 1] - '0'); };
  for (std::size_t at : {0u, 7u, 11u, 14u, 17u})
    if (date[at] < '0' || date[at] > '9' || date[at + 1] < '0' || date[at + 1] > '9') return 0;
  std::size_t month = kMonths.find(date.substr(3, 3));
  if (month == std::string_view::npos || month % 3 != 0) return 0;
  int yy = num(7);
  int year = yy < 80 ? 2000 + yy : 1900 + yy;
  std::int64_t days = DaysFromCivil(year, static_cast<int>(month / 3) + 1, num(0));
  return days * 86400 + num(11) * 3600 + num(14) * 60 + num(17) - ZoneMinutes(zone) * 60;
}

}  // namespace kit::ftn
