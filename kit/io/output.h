// Everything the door shows goes through these: to the caller byte by byte
// through the serial driver, and to the local screen through the standard
// output device. Colour arguments come in the order background, foreground,
// blink (blink on only when exactly 1).
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/io/text.h"

namespace kit {

enum class LineEnd { CrLf, NoCrLf };

void EmitText(std::string_view text, LineEnd mode, std::uint8_t background,
              std::uint8_t foreground, std::uint8_t blink);
void SendLine(std::uint8_t background, std::uint8_t foreground, std::uint8_t blink,
              std::string_view text);
void SendText(std::uint8_t background, std::uint8_t foreground, std::uint8_t blink,
              std::string_view text);
void NewLine();
void RubOut(char c);
void ClearScreen();
void SetColor(std::uint8_t background, std::uint8_t foreground, std::uint8_t blink);
// The ANSI colour sequence SetColor sends, without sending it.
Str ColorSequence(std::uint8_t background, std::uint8_t foreground, std::uint8_t blink);
void CursorTo(std::uint8_t row, std::uint8_t column);
void LocalLine(std::uint8_t background, std::uint8_t foreground, std::uint8_t blink,
               std::string_view text);
void KeepAboveStatusBar();

// The local copy: bytes to the standard output device.
void LocalWrite(std::string_view bytes);
// A line of the door's own reports on the local output (exit messages,
// warnings), with its line end.
void LocalReport(std::string_view text);

// The per-character hot-key watch shared by output and display files: reads a
// waiting key when hot keys are armed and answers true when it was a hot key
// (HotKeyHit, PendingHotKey and DiscardHotKey handled).
bool HotKeyWatch();
// Follows the output through its escape sequences, one byte sent at a time:
// answers whether the byte leaves it between sequences, where a hot key may
// cut it.
bool BetweenSequences(char sent);

}  // namespace kit
