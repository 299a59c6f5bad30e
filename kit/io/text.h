// Byte strings of code page 437 with a fixed capacity of at most 255
// characters. Assigning a longer value keeps its first N characters, which is
// the rule every text field of the door and its files relies on.
#pragma once

#include <array>
#include <initializer_list>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

template <std::size_t N>
class Text {
  static_assert(N >= 1 && N <= 255, "a text holds at most 255 characters");

 public:
  Text() = default;
  Text(const char* s) { Assign(std::string_view(s)); }
  Text(std::string_view s) { Assign(s); }
  Text(const std::string& s) { Assign(std::string_view(s)); }
  template <std::size_t M>
  Text(const Text<M>& other) {
    Assign(other.View());
  }

  Text& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  Text& operator=(const char* s) {
    Assign(std::string_view(s));
    return *this;
  }
  Text& operator=(const std::string& s) {
    Assign(std::string_view(s));
    return *this;
  }
  template <std::size_t M>
  Text& operator=(const Text<M>& other) {
    Assign(other.View());
    return *this;
  }

  static constexpr std::size_t Capacity() { return N; }
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::string_view View() const { return std::string_view(chars_.data(), length_); }
  std::string Str() const { return std::string(View()); }
  operator std::string_view() const { return View(); }

  // 0-based character access; Byte gives the code page 437 value.
  char operator[](std::size_t i) const { return chars_[i]; }
  char& operator[](std::size_t i) { return chars_[i]; }
  std::uint8_t Byte(std::size_t i) const { return static_cast<std::uint8_t>(chars_[i]); }

  void Clear() { length_ = 0; }
  void PushBack(char c) {
    if (length_ < N) chars_[length_++] = c;
  }
  void Truncate(std::size_t n) {
    if (n < length_) length_ = static_cast<std::uint8_t>(n);
  }
  Text& operator+=(std::string_view s) {
    for (char c : s) PushBack(c);
    return *this;
  }
  Text& operator+=(char c) {
    PushBack(c);
    return *this;
  }

  friend bool operator==(const Text& a, std::string_view b) { return a.View() == b; }
  template <std::size_t M>
  friend bool operator==(const Text& a, const Text<M>& b) {
    return a.View() == b.View();
  }

 private:
  void Assign(std::string_view s) {
    length_ = static_cast<std::uint8_t>(s.size() < N ? s.size() : N);
    for (std::size_t i = 0; i < length_; ++i) chars_[i] = s[i];
  }

  std::array<char, N> chars_{};
  std::uint8_t length_ = 0;
};

using Str = Text<255>;

// Joining texts gives a text 255, cut as the door's string joins are.
inline Str Join(std::initializer_list<std::string_view> parts) {
  Str out;
  for (std::string_view p : parts) out += p;
  return out;
}

}  // namespace kit
