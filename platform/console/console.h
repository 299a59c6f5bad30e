// The local text console: the standard output device (handle 1) with its ANSI
// driver, the CRT-style operations on the same cells, the 80 x 25 video memory
// and the colour adapter's status port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/registers.h"

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr std::size_t kVideoBytes = kScreenColumns * kScreenRows * 2;

struct Console {
  virtual ~Console() = default;

  // The standard output device: bytes go through the ANSI console driver into
  // the cells, or unchanged to standard output when it is not a terminal.
  virtual void Write(std::string_view bytes) = 0;
  // Writes bytes with the text scrolling in rows 1 to `bottom` alone, so
  // that what lies below stays: whenever, after a byte, the cursor is below
  // `bottom`, those rows move up one, the last of them has its characters
  // blanked and keeps its colours, and the cursor goes to row `bottom` in its
  // column. The kit's text scrolls so above its status bar.
  virtual void WriteScrolling(std::string_view bytes, std::uint8_t bottom) = 0;
  // Paints what changed (or flushes the pass-through) at once.
  virtual void Flush() = 0;

  // CRT-style operations, 1-based column and row.
  virtual void ClrScr() = 0;
  virtual void ClrEol() = 0;
  virtual void GotoXY(std::uint8_t column, std::uint8_t row) = 0;
  virtual std::uint8_t WhereX() = 0;
  virtual std::uint8_t WhereY() = 0;
  virtual void SetTextAttr(std::uint8_t attribute) = 0;
  virtual std::uint8_t TextAttr() = 0;

  // Video memory at segment:offset (B800h:0 and B000h:0 on this console):
  // kVideoBytes bytes of cells (character, attribute) that stay where they
  // are for the console's life; nullptr for an address that holds no screen.
  virtual std::uint8_t* VideoMemory(std::uint16_t segment, std::uint16_t offset) = 0;
  virtual std::uint8_t ReadPort(std::uint16_t port) = 0;
  // BIOS video interrupt 10h and the multitasker's video buffer query.
  virtual void VideoInterrupt(Registers& regs) = 0;

  // Takes the terminal again after the door was stopped and continued, and
  // paints every cell.
  virtual void Resume() = 0;
  // Gives the terminal back (leave the alternate screen, cooked mode) and
  // leaves the last screen on it as text.
  virtual void Restore() = 0;
};

// Whoever shows the screen elsewhere (a watcher) hears of every change from
// the console, which knows nothing of who listens. `now`: the door is about
// to wait, so the change is to be shown at once rather than when it is due.
struct ScreenListener {
  virtual ~ScreenListener() = default;
  virtual void ScreenChanged(bool now) = 0;
};
// Listening from now until removed; removing one that is not there does
// nothing.
void AddScreenListener(ScreenListener& listener);
void RemoveScreenListener(ScreenListener& listener);
// A console's announcement to every listener.
void AnnounceScreenChanged(bool now);

void ConsoleWrite(std::string_view bytes);
void ConsoleWriteScrolling(std::string_view bytes, std::uint8_t bottom);
void ClrScr();
void ClrEol();
void GotoXY(std::uint8_t column, std::uint8_t row);
std::uint8_t WhereX();
std::uint8_t WhereY();
void SetTextAttr(std::uint8_t attribute);
std::uint8_t TextAttr();
std::uint8_t* VideoMemory(std::uint16_t segment, std::uint16_t offset);
std::uint8_t ReadPort(std::uint16_t port);

}  // namespace platform
