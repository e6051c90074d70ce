/*
 * Works out the tile geometry of the wall in window points. A grid comes from the camera count or
 * a parsed layout text, and paging picks which cameras fill it. Each cell is a gap-separated
 * rectangle holding its letterboxed picture, and the last two functions convert points between
 * that picture and the window.
 */
#include "apps/view/wall_layout.h"

#include <algorithm>
#include <cmath>

namespace ovix {

WallGrid GridFor(int count) {
  // Grows the side until its square holds count; for example, 5 cameras give 3, because 2*2=4 is
  // too small. A count of zero or less keeps 1.
  int side = 1;
  while (side * side < count) ++side;
  return WallGrid{side, side};
}

bool ParseWallLayout(const std::string& text, WallGrid* grid) {
  // Only a single digit on each side of the 'x' is read, so "10x2" fails on its length.
  if (text.size() != 3 || text[1] != 'x') return false;
  const int c = text[0] - '0', r = text[2] - '0';
  if (c < 1 || c > 8 || r < 1 || r > 8) return false;
  *grid = WallGrid{c, r};
  return true;
}

std::string NextWallLayout(const std::string& current) {
  static const char* const kCycle[] = {"", "1x1", "2x2", "3x3", "4x4"};
  constexpr int n = static_cast<int>(std::size(kCycle));
  for (int i = 0; i < n; ++i) {
    // The cycle wraps: "4x4" is at index 4, and (4+1)%5 gives "". A text outside the cycle also
    // gives "".
    if (current == kCycle[i]) return kCycle[(i + 1) % n];
  }
  return "";
}

WallGrid GridOf(const std::string& layout, int count) {
  WallGrid grid;
  return ParseWallLayout(layout, &grid) ? grid : GridFor(count);
}

int FirstShown(const WallGrid& grid, int count, int focus) {
  // max guards the division for a grid with no cells. Focus is clamped, then rounded down to its
  // page: 10 cameras on 2x2 with focus 6 give 6/4*4=4.
  const int cells = std::max(1, grid.cells());
  if (count <= cells) return 0;
  focus = std::clamp(focus, 0, count - 1);
  return focus / cells * cells;
}

Box CellBox(const WallGrid& grid, int cell, float view_width, float view_height, float gap) {
  const int column = cell % grid.columns, row = cell / grid.columns;
  // Rounded shared edges make neighbouring cells meet with no drift. The gap is split floor-half
  // before the edge and the rest after it. For example, with width 100, 3 columns and gap 5, cell
  // 0 spans 0..31 and cell 1 spans 36..65.
  auto edge = [](int i, int n, float size) { return std::round(size * i / n); };
  float x0 = edge(column, grid.columns, view_width),
        x1 = edge(column + 1, grid.columns, view_width);
  float y0 = edge(row, grid.rows, view_height), y1 = edge(row + 1, grid.rows, view_height);
  const float half = std::floor(gap / 2), rest = gap - half;
  if (column > 0) x0 += rest;
  if (column + 1 < grid.columns) x1 -= half;
  if (row > 0) y0 += rest;
  if (row + 1 < grid.rows) y1 -= half;
  return Box{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

Box Letterbox(const Box& cell, int picture_width, int picture_height) {
  if (picture_width <= 0 || picture_height <= 0 || cell.w <= 0 || cell.h <= 0) return Box{};
  // The tighter ratio wins. For example, a 640x480 picture in a 100x100 cell scales by 0.15625 to
  // 100x75, placed 12 points down.
  const float scale = std::min(cell.w / picture_width, cell.h / picture_height);
  const float w = std::round(picture_width * scale), h = std::round(picture_height * scale);
  return Box{cell.x + std::floor((cell.w - w) / 2), cell.y + std::floor((cell.h - h) / 2), w, h};
}

void WindowToPicture(const Box& shown, int picture_width, int picture_height, float x, float y,
                     int32_t* px, int32_t* py) {
  if (shown.w <= 0 || shown.h <= 0) {
    *px = *py = -1;
    return;
  }
  *px = static_cast<int32_t>(std::floor((x - shown.x) * picture_width / shown.w));
  *py = static_cast<int32_t>(std::floor((y - shown.y) * picture_height / shown.h));
}

void PictureToWindow(const Box& shown, int picture_width, int picture_height, int32_t px,
                     int32_t py, float* x, float* y) {
  *x = shown.x + (picture_width > 0 ? shown.w * px / picture_width : 0);
  *y = shown.y + (picture_height > 0 ? shown.h * py / picture_height : 0);
}

}  // namespace ovix
