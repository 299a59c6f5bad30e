#include "app/relay_text.h"

#include "app/messages.h"
#include "platform/charset.h"
#include "platform/console/cp437.h"

namespace app {

namespace {

// FTN's names for the sets, as the C library knows them.
std::string LibraryName(std::string_view name) {
  struct Alias {
    std::string_view ftn, library;
  };
  static const Alias kAliases[] = {{"LATIN-1", "ISO-8859-1"}, {"LATIN-2", "ISO-8859-2"},
                                   {"LATIN-5", "ISO-8859-9"}, {"LATIN-9", "ISO-8859-15"},
                                   {"CP10000", "MACINTOSH"}};
  for (const Alias& a : kAliases)
    if (a.ftn == name) return std::string(a.library);
  return std::string(name);
}

}  // namespace

std::string InCp437(std::string_view chrs, std::string_view bytes) {
  std::string name(chrs.substr(0, chrs.find(' ')));
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (name.empty() || name == "CP437" || name == "IBMPC") return std::string(bytes);
  std::u32string text;
  if (!platform::DecodeCharset(LibraryName(name), bytes, text)) return std::string(bytes);
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    // Below 128 every set here is ASCII, as code page 437 is; its control
    // bytes are blanked later as a caller's are.
    int byte = c < 0x80 ? static_cast<int>(c) : platform::Cp437FromUnicode(c);
    // The glyphs of the control range are no text in a stored file.
    if (c >= 0x80 && (byte < 0x20 || byte == 0x7F)) byte = -1;
    out.push_back(byte < 0 ? kNoCp437Form : static_cast<char>(byte));
  }
  return out;
}

std::vector<std::string> WrapAsEditor(std::string_view line) {
  const std::size_t width = kMaxMessageLine;
  std::vector<std::string> out;
  while (line.size() > width) {
    std::size_t blank = 0;
    for (std::size_t p = width; p >= 2; --p) {
      if (line[p - 1] == ' ') {
        blank = p;
        break;
      }
    }
    std::size_t take = blank != 0 ? blank : width + 1;
    out.emplace_back(line.substr(0, take));
    line.remove_prefix(take);
  }
  if (!line.empty() || out.empty()) out.emplace_back(line);
  return out;
}

}  // namespace app
