// Character sets of text from elsewhere, read as Unicode code points.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class Charsets {
 public:
  virtual ~Charsets() = default;
  // The bytes in the named set ("UTF-8", "ISO-8859-1", "CP850", ...).
  // False for a set not known here; a byte sequence the set does not have
  // becomes U+FFFD and the rest is read on.
  virtual bool ToUnicode(std::string_view charset, std::string_view bytes, std::u32string& text) = 0;
};

// False when no character set service is installed, or as ToUnicode.
bool DecodeCharset(std::string_view charset, std::string_view bytes, std::u32string& text);

}  // namespace platform
