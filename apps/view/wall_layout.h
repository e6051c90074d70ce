#pragma once
// Where the tiles of a wall go, in window points: the grid for a number of cameras or a chosen
// one, the rectangle of each cell, the picture letterboxed in its cell, and positions mapped
// between the window and the picture's own coordinates (the control's client coordinates).
#include <cstdint>
#include <string>

namespace ovix {

struct WallGrid {
  int columns = 1;
  int rows = 1;
  int cells() const { return columns * rows; }
  bool operator==(const WallGrid&) const = default;
};

// The smallest square grid that holds count tiles: 1, 2x2, 3x3, ...; 1x1 for none.
WallGrid GridFor(int count);
// "COLUMNSxROWS", each 1..8; false for anything else.
bool ParseWallLayout(const std::string& text, WallGrid* grid);
// The layout the layout key goes to from current: "" (the grid follows the number of cameras),
// then 1x1, 2x2, 3x3, 4x4, and back to "".
std::string NextWallLayout(const std::string& current);
// The grid a layout text gives for count cameras ("" or a text that is no layout: GridFor).
WallGrid GridOf(const std::string& layout, int count);

struct Box {
  float x = 0, y = 0, w = 0, h = 0;
  bool Contains(float px, float py) const {
    return w > 0 && h > 0 && px >= x && py >= y && px < x + w && py < y + h;
  }
  bool operator==(const Box&) const = default;
};

// With more cameras than cells, the page of cells that holds the focused camera: the index of
// the first camera shown.
int FirstShown(const WallGrid& grid, int count, int focus);
// Cell i (row by row from the top left) in a view of this size, in whole points; neighbouring
// cells keep a gap of gap points between them (none at the view's edges).
Box CellBox(const WallGrid& grid, int cell, float view_width, float view_height, float gap);
// The largest box of the picture's shape centred in cell, in whole points.
Box Letterbox(const Box& cell, int picture_width, int picture_height);
// A window point in the picture drawn in shown (picture_width x picture_height pixels): where
// the control, whose client area the picture is, receives it. Outside shown the result lies
// outside the picture.
void WindowToPicture(const Box& shown, int picture_width, int picture_height, float x, float y,
                     int32_t* px, int32_t* py);
// A picture point in the window (the top-left corner of that pixel).
void PictureToWindow(const Box& shown, int picture_width, int picture_height, int32_t px,
                     int32_t py, float* x, float* y);

}  // namespace ovix
