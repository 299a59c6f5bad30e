// Direct drawing into the text screen's cells (character, attribute), 80 x 25,
// 1-based columns and rows. Nothing here moves the cursor.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/io/text.h"

namespace kit {

using BlockBuffer = std::vector<std::uint8_t>;

std::uint8_t MakeAttribute(std::uint8_t foreground, std::uint8_t background);
void WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t attribute,
             std::string_view text);
void WriteCharsAt(std::uint8_t column, std::uint8_t row, std::string_view text);
void FillBlock(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
               std::uint8_t foreground, std::uint8_t background);
void SaveBlock(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
               BlockBuffer& buffer);
void RestoreBlock(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                  const BlockBuffer& buffer);
void MoveBlock(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
               std::uint8_t toColumn, std::uint8_t toRow);
void ScrollBlockUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2);
Str CharRun(std::uint8_t count, char c);

}  // namespace kit
