/*
 * Writes a frame number into a luma plane as twenty cells and reads it back from one row of shown
 * pixels; a read counts only when redrawing its number gives exactly the cells seen.
 */
#include "apps/camsim/frame_stamp.h"

#include <array>
#include <cstring>

namespace ovix::camsim {
namespace {

std::array<bool, kStampCells> Cells(uint16_t number) {
  std::array<bool, kStampCells> cells{};
  cells[0] = true;
  cells[1] = false;
  bool even = false, odd = false;
  for (int i = 0; i < 16; ++i) {
    const bool bit = (number >> (15 - i)) & 1;
    cells[2 + i] = bit;
    (i % 2 ? odd : even) ^= bit;
  }
  cells[18] = even;
  cells[19] = odd;
  return cells;
}

}  // namespace

StampBox StampPlace(int width, int height) {
  StampBox box;
  // Twenty cells of width/32 starting at 6/32 of the width end at 26/32, centring the row; at
  // width 640 the cells are 20 pixels wide from x = 120.
  box.cell = width / 32;
  box.x = width * 6 / 32;
  box.y = height / 2 - box.cell / 2;
  return box;
}

void DrawStamp(uint16_t number, int width, int height, uint8_t* luma, size_t luma_stride) {
  const StampBox box = StampPlace(width, height);
  // Below 64 pixels of width a cell would be under two pixels, and nothing is drawn.
  if (box.cell < 2) return;
  const auto cells = Cells(number);
  for (int i = 0; i < kStampCells; ++i) {
    const uint8_t value = cells[static_cast<size_t>(i)] ? 235 : 16;
    for (int y = box.y; y < box.y + box.cell && y < height; ++y) {
      std::memset(luma + static_cast<size_t>(y) * luma_stride + box.x + i * box.cell, value,
                  static_cast<size_t>(box.cell));
    }
  }
}

std::optional<uint16_t> ReadStamp(const uint32_t* middle_row, int w) {
  // The centre of each cell, scaled from a picture of a width that divides into whole cells.
  constexpr int kRef = 3200;
  const StampBox box = StampPlace(kRef, kRef);
  std::array<bool, kStampCells> seen{};
  for (int i = 0; i < kStampCells; ++i) {
    const int64_t cx = box.x + i * box.cell + box.cell / 2;
    // At kRef 3200 cell i is centred at 650 + 100i, then scaled to w: for w = 640, cell 0 is read
    // at pixel 130, the middle of the 20-pixel cell drawn from 120.
    const uint32_t p = middle_row[cx * w / kRef];
    const int sum = static_cast<int>((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF));
    seen[static_cast<size_t>(i)] = sum > 3 * 128;
  }
  uint16_t number = 0;
  for (int i = 0; i < 16; ++i) number = static_cast<uint16_t>(number << 1 | seen[2 + i]);
  if (seen != Cells(number)) return std::nullopt;
  return number;
}

}  // namespace ovix::camsim
