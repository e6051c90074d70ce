#pragma once
// A frame number drawn into the picture as a row of black and white cells, so that a screen grab
// of any player tells which frame it shows. The row sits across the middle of the picture, at
// positions relative to the picture's size, so it is read the same at any scale.
//
// Cells, left to right: white, black (where the row starts), 16 bits of the number (most
// significant first, white = 1), then two parity bits (of the even and of the odd bits), so a
// grab of a half-drawn picture reads as nothing rather than as a wrong number.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ovix::camsim {

constexpr int kStampCells = 20;

struct StampBox {
  int x = 0, y = 0, cell = 0;  // top left of the first cell; side of a cell
};

// Where the row goes in a picture of this size.
StampBox StampPlace(int width, int height);

// Draws the number's cells into an 8-bit luma plane (16 black, 235 white). The picture's colour
// under them is the caller's to grey.
void DrawStamp(uint16_t number, int width, int height, uint8_t* luma, size_t luma_stride);

// Reads the number off the middle row of a picture as shown, w pixels wide: 32-bit pixels with
// the three colours in the low 24 bits. nullopt: no readable row there.
std::optional<uint16_t> ReadStamp(const uint32_t* middle_row, int w);

}  // namespace ovix::camsim
