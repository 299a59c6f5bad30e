// Text helpers of the door, all on code page 437 bytes. Case conversion knows
// the accented letters of the code page: a small letter with a capital in the
// code page maps to it, one without loses its accent. Numbers read the way the
// sysop writes them in the configuration and on the command line (decimal or
// $hex, an optional sign), and the time of day is formatted by a picture whose
// letters h, m, s and t stand for hours, minutes, seconds and am/pm.
#include "app/text_utils.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/clock.h"

namespace app {

namespace {

// Capitals of characters 129 to 167, in order.
constexpr std::array<std::uint8_t, 39> kUpper437 = {
    154, 144, 65,  142, 65,  143, 128, 69,  69,  69,   // 129-138
    73,  73,  73,  142, 143, 144, 146, 146, 79,  153,  // 139-148
    79,  85,  85,  89,  153, 154, 155, 156, 157, 158,  // 149-158
    159, 65,  73,  79,  85,  165, 165, 65,  79,        // 159-167
};

struct CasePair {
  std::uint8_t capital;
  std::uint8_t small;
};

// The capitals of the code page that have a small form in it.
constexpr std::array<CasePair, 8> kLower437 = {{
    {128, 135}, {142, 132}, {143, 134}, {144, 130},
    {146, 145}, {153, 148}, {154, 129}, {165, 164},
}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

ParsedNumber Failure(std::size_t position) {
  ParsedNumber result;
  result.value = static_cast<std::uint16_t>(position);
  return result;
}

bool IsLetter(char c, char lower) { return c == lower || c == lower - 32; }

// Writes number right-aligned into the run of `letter` that starts at its
// first occurrence (lower case first), padding by the case of the picture.
void FillRun(Text<20>& picture, char letter, int number) {
  std::size_t start = picture.View().find(letter);
  if (start == std::string_view::npos) start = picture.View().find(static_cast<char>(letter - 32));
  if (start == std::string_view::npos) return;

  std::size_t end = start;
  while (end < picture.size() && IsLetter(picture[end], letter)) ++end;

  Str digits = NumberText(number);
  std::size_t shown = 0;
  for (std::size_t i = end; i > start; --i, ++shown) {
    char& slot = picture[i - 1];
    if (shown < digits.size())
      slot = digits[digits.size() - 1 - shown];
    else
      slot = (slot == letter) ? '0' : ' ';
  }
}

}  // namespace

std::uint8_t UpCase437(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 32);
  if (c >= 129 && c <= 167) return kUpper437[c - 129];
  return c;
}

std::uint8_t LowCase437(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c + 32);
  for (const CasePair& pair : kLower437)
    if (pair.capital == c) return pair.small;
  return c;
}

Str UpperCase437(std::string_view text) {
  Str result;
  for (char c : text) result += static_cast<char>(UpCase437(static_cast<std::uint8_t>(c)));
  return result;
}

Str RepeatChar(char c, std::uint8_t count) {
  Str result;
  for (unsigned i = 0; i < count; ++i) result += c;
  return result;
}

Str PadCenter(std::string_view text, char fill, std::uint8_t width) {
  if (text.size() >= width) return Str(text);

  Str result = RepeatChar(fill, width);
  std::size_t left = (width - text.size()) / 2;
  for (std::size_t i = 0; i < text.size(); ++i) result[left + i] = text[i];
  return result;
}

Str CenterText(std::string_view text, std::uint8_t width) { return PadCenter(text, ' ', width); }

Str ShownText(std::string_view text, std::size_t longest) {
  longest = std::min(longest, Str::Capacity());
  const std::size_t room = longest > 3 ? longest - 3 : 0;
  std::string out;
  std::size_t cut = 0;  // the last end of a stand-in or character within room
  for (char c : text) {
    auto b = static_cast<std::uint8_t>(c);
    if (b < 32 || b == 127) {
      out += '^';
      out += static_cast<char>(b == 127 ? '?' : b + 64);
    } else {
      out += c;
    }
    if (out.size() <= room) cut = out.size();
    if (out.size() > longest) break;
  }
  if (out.size() > longest) out = out.substr(0, cut) + std::string(longest - room, '.');
  return Str(out);
}

Str NumberText(std::int32_t number) {
  // Work on the magnitude as unsigned so the most negative number has one.
  std::uint32_t magnitude = number < 0 ? 0u - static_cast<std::uint32_t>(number)
                                       : static_cast<std::uint32_t>(number);
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);

  Str result;
  if (number < 0) result += '-';
  while (count > 0) result += digits[--count];
  return result;
}

ParsedNumber ParseNumber(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);

  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // Hex digits give the bit pattern of the 32-bit number, so $FFFFFFFF is -1;
  // a decimal number must fit as it is written, sign included.
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i >= text.size()) return Failure(i + 1);

  std::uint64_t magnitude = 0;
  std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  for (; i < text.size(); ++i) {
    int digit = hex ? HexDigit(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
    if (digit < 0) return Failure(i + 1);
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    if (magnitude > limit) return Failure(i + 1);
  }

  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  ParsedNumber result;
  result.ok = true;
  result.full = static_cast<std::int32_t>(bits);
  result.value = static_cast<std::uint16_t>(bits & 0xFFFF);
  return result;
}

Text<20> FormatTimePicture(std::string_view picture, int hour, int minute, int second) {
  Text<20> result(picture);

  std::size_t t = result.View().find('t');
  std::size_t e = std::string_view::npos;
  if (t != std::string_view::npos) {
    result[t] = hour < 12 ? 'a' : 'p';
    if (hour == 0) hour = 12;
    if (hour > 12) hour -= 12;
    e = result.View().find('e');
  }

  FillRun(result, 'h', hour);
  FillRun(result, 'm', minute);
  FillRun(result, 's', second);

  // Only now, so the m of "pm" is not taken for the minutes.
  if (e != std::string_view::npos) result[e] = 'm';
  return result;
}

Text<20> TimePicture(std::string_view picture) {
  platform::TimeOfDay now = platform::GetTime();
  return FormatTimePicture(picture, now.hour, now.minute, now.second);
}

std::string CaretForm(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      out += '^';
      out += static_cast<char>(byte == 127 ? '?' : byte + 64);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace app
