// The local keyboard as the BIOS presents it: one byte per ordinary key, a zero
// followed by the scan code for an extended key (function keys, Alt-letter).
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

struct Keyboard {
  virtual ~Keyboard() = default;
  virtual bool KeyPressed() = 0;
  // Called only after KeyPressed answered true; returns 0 otherwise.
  virtual std::uint8_t ReadKey() = 0;
  // Gives the terminal back its own mode; runs on every way of ending.
  virtual void Restore() {}
  // Takes the terminal's mode again after the door was stopped and continued.
  virtual void Resume() {}
  // The door is waiting for a key: the next KeyPressed must look at the
  // keyboard itself, not answer from what it saw during output.
  virtual void LookNow() {}
  // Keys pressed elsewhere (a watcher's), as the keyboard gives them, join
  // the keys the door reads.
  virtual void Press(std::string_view keys) { (void)keys; }
};

bool KeyPressed();
void LookForKeyNow();
std::uint8_t ReadKey();

}  // namespace platform
