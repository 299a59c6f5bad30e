#include "platform/charset_linux.h"

#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <string>

namespace platform {

namespace {

class LinuxCharsets : public Charsets {
 public:
  ~LinuxCharsets() override {
    if (open_) iconv_close(cd_);
  }

  bool ToUnicode(std::string_view charset, std::string_view bytes, std::u32string& text) override {
    text.clear();
    // A toss reads line after line in one set: the converter is kept for
    // the next, as opening one costs more than converting a line.
    if (!tried_ || charset != name_) {
      if (open_) iconv_close(cd_);
      name_ = charset;
      tried_ = true;
      cd_ = iconv_open("UTF-32LE", name_.c_str());
      open_ = cd_ != reinterpret_cast<iconv_t>(-1);
    }
    if (!open_) return false;
    iconv_t cd = cd_;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char32_t out[512];
    while (inLeft > 0) {
      char* to = reinterpret_cast<char*>(out);
      std::size_t toLeft = sizeof out;
      std::size_t r = iconv(cd, &in, &inLeft, &to, &toLeft);
      int error = r == static_cast<std::size_t>(-1) ? errno : 0;
      std::size_t made = (sizeof out - toLeft) / sizeof(char32_t);
      for (std::size_t i = 0; i < made; ++i) text.push_back(FromLittleEndian(out[i]));
      if (error == EILSEQ || error == EINVAL) {
        // One byte the set does not have (or a sequence cut off at the end)
        // stands for one unknown character.
        text.push_back(U'\uFFFD');
        ++in;
        --inLeft;
      } else if (error != 0 && error != E2BIG) {
        break;
      }
    }
    return true;
  }

 private:
  std::string name_;
  iconv_t cd_{};
  bool tried_ = false, open_ = false;

  static char32_t FromLittleEndian(char32_t v) {
    const auto* b = reinterpret_cast<const unsigned char*>(&v);
    return static_cast<char32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
  }
};

}  // namespace

Charsets& LinuxCharsetService() {
  static LinuxCharsets service;
  return service;
}

}  // namespace platform
