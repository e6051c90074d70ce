// The wall's geometry: grids for a number of cameras and chosen layouts, cells that tile the
// window, pictures letterboxed with their shape kept, and window points mapped to the control's
// own coordinates and back.
#include "apps/view/wall_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovix {
namespace {

TEST(WallLayout, GridsFollowTheNumberOfCamerasOrTheChosenLayout) {
  const struct {
    int count;
    WallGrid grid;
  } by_count[] = {{0, {1, 1}}, {1, {1, 1}},  {2, {2, 2}},  {4, {2, 2}},  {5, {3, 3}},
                  {9, {3, 3}}, {10, {4, 4}}, {16, {4, 4}}, {17, {5, 5}}, {32, {6, 6}}};
  for (const auto& c : by_count) EXPECT_EQ(GridFor(c.count), c.grid) << c.count;

  const struct {
    const char* text;
    bool ok;
    WallGrid grid;
  } layouts[] = {{"1x1", true, {1, 1}}, {"3x2", true, {3, 2}}, {"8x8", true, {8, 8}},
                 {"", false, {}},       {"0x1", false, {}},    {"9x1", false, {}},
                 {"2*2", false, {}},    {"12x1", false, {}},   {"2x", false, {}}};
  for (const auto& c : layouts) {
    WallGrid grid{7, 7};
    EXPECT_EQ(ParseWallLayout(c.text, &grid), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(grid, c.grid) << c.text;
    }
  }
  EXPECT_EQ(GridOf("3x2", 16), (WallGrid{3, 2}));
  EXPECT_EQ(GridOf("", 5), (WallGrid{3, 3}));
  EXPECT_EQ(GridOf("nonsense", 2), (WallGrid{2, 2}));

  // The layout key goes round: by count, 1x1, 2x2, 3x3, 4x4, and back; anything else restarts.
  std::string layout;
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) seen.push_back(layout = NextWallLayout(layout));
  EXPECT_EQ(seen, (std::vector<std::string>{"1x1", "2x2", "3x3", "4x4", ""}));
  EXPECT_EQ(NextWallLayout("5x1"), "");
}

TEST(WallLayout, PagesKeepTheFocusedCameraOnShow) {
  const WallGrid grid{2, 2};
  EXPECT_EQ(FirstShown(grid, 3, 2), 0);
  EXPECT_EQ(FirstShown(grid, 9, 3), 0);
  EXPECT_EQ(FirstShown(grid, 9, 4), 4);
  EXPECT_EQ(FirstShown(grid, 9, 8), 8);
  EXPECT_EQ(FirstShown(WallGrid{1, 1}, 3, 2), 2);
}

TEST(WallLayout, CellsTileTheWindowWithGapsBetweenThem) {
  for (const WallGrid grid : {WallGrid{1, 1}, WallGrid{2, 2}, WallGrid{3, 3}, WallGrid{4, 3}}) {
    for (const auto& [w, h] : {std::pair{640.0f, 480.0f}, {1001.0f, 733.0f}, {320.0f, 240.0f}}) {
      const float gap = grid.cells() > 1 ? 2 : 0;
      float area = 0;
      for (int i = 0; i < grid.cells(); ++i) {
        const Box a = CellBox(grid, i, w, h, gap);
        EXPECT_EQ(a.x, std::floor(a.x));  // whole points: no picture straddles two pixels
        EXPECT_GE(a.x, 0);
        EXPECT_LE(a.x + a.w, w);
        EXPECT_LE(a.y + a.h, h);
        area += a.w * a.h;
        for (int j = i + 1; j < grid.cells(); ++j) {
          const Box b = CellBox(grid, j, w, h, gap);
          const bool apart = a.x + a.w + gap <= b.x || b.x + b.w + gap <= a.x ||
                             a.y + a.h + gap <= b.y || b.y + b.h + gap <= a.y;
          EXPECT_TRUE(apart) << i << " and " << j << " of " << grid.columns << "x" << grid.rows;
        }
      }
      // Nothing is lost but the gaps.
      const float gaps = gap * ((grid.columns - 1) * h + (grid.rows - 1) * w);
      EXPECT_NEAR(area, w * h - gaps, gap * gap * grid.cells() + 1);
    }
  }
  // One cell is the whole window, exactly.
  EXPECT_EQ(CellBox(WallGrid{1, 1}, 0, 640, 480, 0), (Box{0, 0, 640, 480}));
}

TEST(WallLayout, PicturesKeepTheirShapeAndPointsMapBackToTheControl) {
  // Same shape: the picture fills the cell.
  EXPECT_EQ(Letterbox(Box{0, 0, 640, 480}, 640, 480), (Box{0, 0, 640, 480}));
  // Wider cell: bars left and right; taller: above and below; always centred and inside.
  const Box wide = Letterbox(Box{10, 20, 1000, 300}, 640, 480);
  EXPECT_EQ(wide, (Box{310, 20, 400, 300}));
  const Box tall = Letterbox(Box{0, 0, 320, 1000}, 640, 480);
  EXPECT_EQ(tall, (Box{0, 380, 320, 240}));
  EXPECT_EQ(Letterbox(Box{0, 0, 0, 100}, 640, 480), Box{});

  int32_t px = 0, py = 0;
  // At the picture's own size a point maps onto itself.
  WindowToPicture(Box{0, 0, 640, 480}, 640, 480, 200, 150, &px, &py);
  EXPECT_EQ(px, 200);
  EXPECT_EQ(py, 150);
  // In a half-size tile at (320, 0), every window point is two picture points.
  const Box quarter{322, 0, 320, 240};
  const struct {
    float x, y;
    int32_t px, py;
  } cases[] = {{322, 0, 0, 0},
               {372, 50, 100, 100},
               {641.9f, 239.9f, 639, 479},
               {321, -1, -2, -2},
               {700, 300, 756, 600}};
  for (const auto& c : cases) {
    WindowToPicture(quarter, 640, 480, c.x, c.y, &px, &py);
    EXPECT_EQ(px, c.px) << c.x << "," << c.y;
    EXPECT_EQ(py, c.py) << c.x << "," << c.y;
  }
  // And back: a picture point lands on the window point that maps onto it.
  for (const auto& [x, y] : {std::pair{0, 0}, {100, 100}, {639, 479}, {333, 17}}) {
    float wx = 0, wy = 0;
    PictureToWindow(quarter, 640, 480, x, y, &wx, &wy);
    WindowToPicture(quarter, 640, 480, wx, wy, &px, &py);
    EXPECT_EQ(px, x);
    EXPECT_EQ(py, y);
  }
}

}  // namespace
}  // namespace ovix
