// The control bytes the door acts on, named once for every layer. All are
// below 128, so they compare alike with a char and with an unsigned byte.
#pragma once

namespace platform {

// The door's own codes in display files and messages (Ctrl-A a colour, the
// rest the display-file codes).
inline constexpr char kCtrlA = 1, kCtrlB = 2, kCtrlC = 3, kCtrlD = 4, kCtrlE = 5, kCtrlF = 6;
inline constexpr char kBel = 7;
inline constexpr char kBs = 8;
inline constexpr char kTab = 9;
inline constexpr char kLf = 10;
inline constexpr char kCtrlK = 11;
// A form feed; in a display file, Ctrl-L, it clears the screen.
inline constexpr char kFf = 12;
inline constexpr char kCr = 13;
inline constexpr char kCtrlW = 23;
// Cancels an escape sequence, as Ctrl-Z (SUB) does.
inline constexpr char kCan = 24;
// DOS's end of a text file; in an escape sequence, SUB.
inline constexpr char kCtrlZ = 26;
inline constexpr char kEsc = 27;
inline constexpr char kDel = 127;

}  // namespace platform
