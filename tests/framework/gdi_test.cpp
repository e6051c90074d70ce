#include "framework/gdi.h"

#include <gtest/gtest.h>

#include "tests/framework/gdi_canvas.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace ovix {
namespace {

// A bottom-up 24-bit picture whose pixel (x, row-from-bottom r) is blue x, green r, red 0x80.
struct TestPicture {
  int32_t width, height;
  std::vector<uint8_t> bytes;
  BitmapInfoHeader info;
  TestPicture(int32_t w, int32_t h) : width(w), height(h), bytes(size_t(w) * h * 3) {
    for (int32_t r = 0; r < h; ++r) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = &bytes[(size_t(r) * w + x) * 3];
        p[0] = uint8_t(x);
        p[1] = uint8_t(r);
        p[2] = 0x80;
      }
    }
    info.width = w;
    info.height = h;
  }
  // The surface pixel that source column x, source row r (from the bottom) becomes.
  static uint32_t Pixel(int32_t x, int32_t r) {
    return 0x800000u | uint32_t(r & 0xFF) << 8 | (x & 0xFF);
  }
};

// --- StretchDIBits ----------------------------------------------------------------------------

TEST_F(Canvas, StretchMapsColumnsAndRowsByNearestNeighbour) {
  struct Case {
    int32_t pic_w, pic_h;   // picture
    int32_t dst_w, dst_h;   // destination at 0,0 (the surface's size)
    std::vector<int> cols;  // source column of each destination column
    std::vector<int> rows;  // source row (from the bottom) of each destination row
  };
  const Case cases[] = {
      {4, 3, 4, 3, {0, 1, 2, 3}, {2, 1, 0}},                       // same size
      {4, 3, 8, 6, {0, 0, 1, 1, 2, 2, 3, 3}, {2, 2, 1, 1, 0, 0}},  // twice
      {4, 3, 6, 4, {0, 0, 1, 2, 2, 3}, {2, 2, 1, 0}},              // 1.5 across, 4/3 down
      {4, 4, 2, 2, {0, 2}, {3, 1}},                                // half
      {3, 2, 7, 5, {0, 0, 0, 1, 1, 2, 2}, {1, 1, 1, 0, 0}},        // uneven
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.pic_w << "x" << c.pic_h << " -> " << c.dst_w << "x" << c.dst_h);
    Make(c.dst_w, c.dst_h);
    TestPicture pic(c.pic_w, c.pic_h);
    EXPECT_EQ(StretchDIBits(dc.get(), 0, 0, c.dst_w, c.dst_h, 0, 0, c.pic_w, c.pic_h,
                            pic.bytes.data(), &pic.info, DIB_RGB_COLORS, SRCCOPY),
              c.pic_h);
    for (int32_t y = 0; y < c.dst_h; ++y) {
      for (int32_t x = 0; x < c.dst_w; ++x) {
        ASSERT_EQ(At(x, y), TestPicture::Pixel(c.cols[x], c.rows[y])) << x << "," << y;
      }
    }
  }
}

TEST_F(Canvas, StretchOfASourceRectangleCountsRowsFromTheBottomAndInvertsForNotSrcCopy) {
  Make(6, 5);
  TestPicture pic(5, 4);
  // Source x 1..3, rows 1..2 from the bottom, drawn at (1,1) twice as tall, inverted.
  StretchDIBits(dc.get(), 1, 1, 3, 4, 1, 1, 3, 2, pic.bytes.data(), &pic.info, DIB_RGB_COLORS,
                NOTSRCCOPY);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      if (x < 1 || x > 3 || y < 1) {
        EXPECT_EQ(At(x, y), kSentinel) << x << "," << y;
        continue;
      }
      const int32_t row = y <= 2 ? 2 : 1;  // the top of the source rectangle first
      EXPECT_EQ(At(x, y), TestPicture::Pixel(x, row) ^ 0xFFFFFF) << x << "," << y;
    }
  }
}

TEST_F(Canvas, StretchOfATopDownPictureReadsRowsDownward) {
  Make(2, 2);
  TestPicture pic(2, 3);
  pic.info.height = -3;  // the same bytes, now read with row 0 at the top
  StretchDIBits(dc.get(), 0, 0, 2, 2, 0, 1, 2, 2, pic.bytes.data(), &pic.info, 0, SRCCOPY);
  EXPECT_EQ(At(1, 0), TestPicture::Pixel(1, 1));
  EXPECT_EQ(At(1, 1), TestPicture::Pixel(1, 2));
}

TEST_F(Canvas, StretchLeavesWhatASourceOutsideThePictureWouldCover) {
  Make(8, 4);
  TestPicture pic(4, 2);
  // A zoom rectangle reaching past the right and top of the picture: source x 2..5, rows 1..2.
  StretchDIBits(dc.get(), 0, 0, 8, 4, 2, 1, 4, 2, pic.bytes.data(), &pic.info, 0, SRCCOPY);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const bool inside = x < 4 && y >= 2;  // source columns 2, 3 and row 1
      EXPECT_EQ(At(x, y), inside ? TestPicture::Pixel(2 + x / 2, 1) : kSentinel) << x << "," << y;
    }
  }
}

TEST_F(Canvas, StretchRefusesWhatItCannotDrawSafely) {
  Make(4, 4);
  TestPicture pic(4, 4);
  const std::vector<uint32_t> before = Snapshot();
  BitmapInfoHeader short_buffer = pic.info;
  short_buffer.size_image = 4 * 4 * 3 - 1;
  BitmapInfoHeader eight_bit = pic.info;
  eight_bit.bit_count = 8;
  const uint8_t* bits = pic.bytes.data();
  EXPECT_EQ(StretchDIBits(dc.get(), 0, 0, 4, 4, 0, 0, 4, 4, bits, &short_buffer, 0, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(dc.get(), 0, 0, 4, 4, 0, 0, 4, 4, bits, &eight_bit, 0, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(dc.get(), 0, 0, -4, 4, 0, 0, 4, 4, bits, &pic.info, 0, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(dc.get(), 0, 0, 4, 4, 0, 0, 4, 0, bits, &pic.info, 0, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(dc.get(), 0, 0, 4, 4, 0, 0, 4, 4, nullptr, &pic.info, 0, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(dc.get(), 0, 0, 4, 4, 0, 0, 4, 4, bits, &pic.info, 0, 0x00EE0086), 0);
  EXPECT_EQ(Changed(before), 0);
}

TEST_F(Canvas, StretchWithHostileGeometryStaysOnTheSurfaceAndInThePicture) {
  TestPicture pic(16, 8);
  struct Case {
    int xd, yd, wd, hd, xs, ys, ws, hs;
    int changed;  // pixels of the 8x8 surface drawn
  };
  const Case cases[] = {
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 16, 8, 0},
      {-4, -4, INT_MAX, INT_MAX, 0, 0, 16, 8, 64},
      {0, 0, 8, 8, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0},
      {0, 0, 8, 8, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0},
      {0, 0, 8, 8, -8, -4, 16, 8, 16},  // a quarter of the source is in the picture
      {7, 7, INT_MAX, 1, 15, 7, 1, 1, 1},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 0, 1, 1, 0},
      {0, 0, 8, 8, 0, 0, INT_MAX, 8, 8},  // all but the first column map far outside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.xd << " " << c.yd << " " << c.wd << " " << c.hd << " "
                                    << c.xs << " " << c.ys << " " << c.ws << " " << c.hs);
    Make(8, 8);
    const std::vector<uint32_t> before = Snapshot();
    StretchDIBits(dc.get(), c.xd, c.yd, c.wd, c.hd, c.xs, c.ys, c.ws, c.hs, pic.bytes.data(),
                  &pic.info, 0, SRCCOPY);
    EXPECT_EQ(Changed(before), c.changed);
  }
}

// The vector row conversion must give the portable bytes for every geometry the painter uses:
// same size, double size, odd sizes, clipped and zoomed.
TEST(StretchPaths, VectorAndPortableGiveTheSameBytes) {
  std::mt19937 rng(7);
  std::vector<uint8_t> bytes(640 * 480 * 3);
  for (uint8_t& b : bytes) b = uint8_t(rng());
  struct Case {
    int32_t surface_w, surface_h, pic_w, pic_h;
    int xd, yd, wd, hd, xs, ys, ws, hs;
  };
  const Case cases[] = {
      {640, 480, 640, 480, 0, 0, 640, 480, 0, 0, 640, 480},
      {1280, 960, 640, 480, 0, 0, 1280, 960, 0, 0, 640, 480},
      {1280, 960, 640, 480, -3, -5, 1280, 960, 0, 0, 640, 480},
      {701, 333, 37, 23, 3, 1, 697, 331, 0, 0, 37, 23},
      {640, 480, 640, 480, 0, 0, 640, 480, 100, 80, 200, 150},
      {640, 480, 704, 240, 0, 0, 640, 480, 0, 0, 704, 240},
      {99, 77, 640, 480, -50, 10, 200, 60, 13, 17, 61, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pic_w << "x" << c.pic_h << " -> " << c.wd << "x" << c.hd);
    BitmapInfoHeader info;
    info.width = c.pic_w;
    info.height = c.pic_h;
    Surface vector_surface(c.surface_w, c.surface_h), portable_surface(c.surface_w, c.surface_h);
    DeviceContext vector_dc(&vector_surface), portable_dc(&portable_surface);
    for (uint32_t rop : {SRCCOPY, NOTSRCCOPY}) {
      const bool was = UseVectorStretch(true);
      StretchDIBits(&vector_dc, c.xd, c.yd, c.wd, c.hd, c.xs, c.ys, c.ws, c.hs, bytes.data(), &info,
                    0, rop);
      UseVectorStretch(false);
      StretchDIBits(&portable_dc, c.xd, c.yd, c.wd, c.hd, c.xs, c.ys, c.ws, c.hs, bytes.data(),
                    &info, 0, rop);
      UseVectorStretch(was);
      const size_t size = size_t(c.surface_w) * c.surface_h * 4;
      ASSERT_EQ(std::memcmp(vector_surface.bytes(), portable_surface.bytes(), size), 0);
    }
  }
}

// --- Raster modes, pens, shapes ---------------------------------------------------------------

TEST_F(Canvas, NotRectangleTwiceGivesThePictureBackAndTouchesOnlyItsOutline) {
  struct Case {
    int l, t, r, b;
    int outline;  // pixels inverted by one Rectangle on the 20x10 surface
  };
  const Case cases[] = {
      {2, 2, 8, 6, 2 * 6 + 2 * 2},  // 6x4: top, bottom, two sides of 2
      {8, 6, 2, 2, 2 * 6 + 2 * 2},  // the same, corners reversed
      {5, 1, 6, 7, 6},              // one pixel wide: a single column
      {3, 4, 9, 5, 6},              // one pixel high: a single row
      {-5, -5, 25, 15, 0},          // the outline is wholly off the surface
      {-5, 3, 4, 8, 4 + 4 + 3},     // left side off: top and bottom rows of 4, right side of 3
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0},
      {7, 7, 7, 9, 0},  // empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.l << "," << c.t << "," << c.r << "," << c.b);
    Make(20, 10);
    for (int32_t y = 0; y < 10; ++y) {
      for (int32_t x = 0; x < 20; ++x)
        surface->Row(y)[x] = uint32_t(x * 13 + y * 7) * 0x010203u & 0xFFFFFF;
    }
    const std::vector<uint32_t> before = Snapshot();
    SetROP2(dc.get(), R2_NOT);
    const GdiHandle old_brush = SelectObject(dc.get(), GetStockObject(NULL_BRUSH));
    Rectangle(dc.get(), c.l, c.t, c.r, c.b);
    EXPECT_EQ(Changed(before), c.outline);
    Rectangle(dc.get(), c.l, c.t, c.r, c.b);
    EXPECT_EQ(Changed(before), 0);
    SelectObject(dc.get(), old_brush);
  }
}

TEST_F(Canvas, RectangleFillsInsideWithTheBrushAndOutlinesWithThePen) {
  Make(6, 6);
  GdiHandle pen = CreatePen(PS_SOLID, 0, 0x0000FF);
  GdiHandle brush = CreateSolidBrush(0x00FF00);
  SelectObject(dc.get(), pen);
  SelectObject(dc.get(), brush);
  Rectangle(dc.get(), 1, 1, 5, 5);
  EXPECT_EQ(At(1, 1), PixelOf(0x0000FF));
  EXPECT_EQ(At(4, 4), PixelOf(0x0000FF));
  EXPECT_EQ(At(2, 2), PixelOf(0x00FF00));
  EXPECT_EQ(At(3, 3), PixelOf(0x00FF00));
  EXPECT_EQ(At(5, 5), kSentinel);
  EXPECT_FALSE(DeleteObject(pen)) << "still selected";
  SelectObject(dc.get(), GetStockObject(BLACK_PEN));
  SelectObject(dc.get(), GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_PEN)));
}

TEST_F(Canvas, LinesLeaveOutTheirEndPointSoAClosedOutlineInvertsEachPixelOnce) {
  Make(12, 12);
  const std::vector<uint32_t> before = Snapshot();
  SetROP2(dc.get(), R2_NOT);
  MoveToEx(dc.get(), 2, 3);
  LineTo(dc.get(), 9, 3);
  EXPECT_EQ(Changed(before), 7);
  EXPECT_EQ(At(9, 3), kSentinel);
  LineTo(dc.get(), 9, 8);
  LineTo(dc.get(), 2, 8);
  LineTo(dc.get(), 2, 3);
  EXPECT_EQ(Changed(before), 2 * 7 + 2 * 5);
  EXPECT_EQ(At(2, 3), kSentinel ^ 0xFFFFFF);
  EXPECT_EQ(At(9, 8), kSentinel ^ 0xFFFFFF);
}

TEST_F(Canvas, LinesOfAnyLengthDrawOnlyTheirPixelsOnTheSurface) {
  Make(16, 16);
  GdiHandle pen = CreatePen(PS_SOLID, 0, 0xFFFFFF);
  const GdiHandle old = SelectObject(dc.get(), pen);
  MoveToEx(dc.get(), -2000000000, -2000000000);
  LineTo(dc.get(), 2000000000, 2000000000);  // the diagonal
  MoveToEx(dc.get(), INT_MIN, 20);
  LineTo(dc.get(), INT_MAX, 20);  // below the surface
  MoveToEx(dc.get(), INT_MAX, INT_MIN);
  LineTo(dc.get(), INT_MIN, INT_MAX);  // the other diagonal, off by one
  MoveToEx(dc.get(), 3, 0);
  LineTo(dc.get(), 5, 6);  // steep: x follows y / 3
  int diagonal = 0, steep = 0;
  for (int k = 0; k < 16; ++k) diagonal += At(k, k) == 0xFFFFFF;
  const int steep_x[6] = {3, 3, 4, 4, 4, 5};
  for (int y = 0; y < 6; ++y) steep += At(steep_x[y], y) == 0xFFFFFF;
  EXPECT_EQ(diagonal, 16);
  EXPECT_EQ(steep, 6);
  SelectObject(dc.get(), old);
  DeleteObject(pen);
}

// Every pixel of a line is where k * dminor / n, rounded half away from the start, puts it,
// however far off the surface the line starts or ends.
TEST_F(Canvas, LinePixelsFollowTheRoundingRuleAlongTheWholeLine) {
  struct Line {
    int64_t x0, y0, x1, y1;
  };
  const Line lines[] = {{0, 0, 39, 29},        {39, 0, 0, 29},       {5, 29, 7, 0},
                        {-1000, -700, 60, 35}, {90, 3, -50, 26},     {3, -999999, 30, 999999},
                        {20, 10, 21, 10},      {0, 14, 1000003, 15}, {-17, 40, 50, -5}};
  const int width = 40, height = 30;
  for (const Line& l : lines) {
    Make(width, height);
    const std::vector<uint32_t> before = Snapshot();
    SetROP2(dc.get(), R2_NOT);
    MoveToEx(dc.get(), static_cast<int>(l.x0), static_cast<int>(l.y0));
    LineTo(dc.get(), static_cast<int>(l.x1), static_cast<int>(l.y1));
    const int64_t dx = l.x1 - l.x0, dy = l.y1 - l.y0;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const int64_t n = x_major ? std::llabs(dx) : std::llabs(dy);
    const int64_t dminor = x_major ? dy : dx;
    int expected = 0;
    for (int64_t k = 0; k < n; ++k) {
      const int64_t off = (2 * k * std::llabs(dminor) + n) / (2 * n);
      const int64_t major =
          (x_major ? l.x0 : l.y0) + (x_major ? (dx > 0 ? k : -k) : (dy > 0 ? k : -k));
      const int64_t minor = (x_major ? l.y0 : l.x0) + (dminor < 0 ? -off : off);
      const int64_t x = x_major ? major : minor, y = x_major ? minor : major;
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      ++expected;
      EXPECT_EQ(At(static_cast<int>(x), static_cast<int>(y)), kSentinel ^ 0xFFFFFF)
          << "line " << l.x0 << "," << l.y0 << " to " << l.x1 << "," << l.y1 << " at k " << k;
    }
    EXPECT_EQ(Changed(before), expected)
        << "line " << l.x0 << "," << l.y0 << " to " << l.x1 << "," << l.y1;
  }
}

TEST_F(Canvas, FillRectClipsAndIgnoresTheRasterMode) {
  Make(8, 4);
  SetROP2(dc.get(), R2_NOT);
  const Rect r{-5, -5, 3, 100000};
  FillRect(dc.get(), &r, GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(Box(kSentinel).left, 0);
  EXPECT_EQ(Box(kSentinel).right, 2);
  EXPECT_EQ(Box(kSentinel).bottom, 3);
  EXPECT_EQ(At(2, 3), 0u);
  const Rect all{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  FillRect(dc.get(), &all, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(Box(0xFFFFFF).left, INT_MAX);
}

TEST(GdiObjects, PenPoolIsReusedSoAPenPerFrameNeverRunsOut) {
  Surface s(4, 4);
  DeviceContext dc(&s);
  for (int i = 0; i < 100000; ++i) {
    GdiHandle pen = CreatePen(PS_SOLID, 0, ColorRef(i) & 0xFFFFFF);
    ASSERT_NE(pen, nullptr) << i;
    const GdiHandle old = SelectObject(&dc, pen);
    SelectObject(&dc, old);
    ASSERT_TRUE(DeleteObject(pen));
  }
}

// --- Read-back and windows --------------------------------------------------------------------

TEST_F(Canvas, GetDIBitsGivesBackWhatASameSizeStretchDrew) {
  Make(7, 5);
  TestPicture pic(7, 5);
  StretchDIBits(dc.get(), 0, 0, 7, 5, 0, 0, 7, 5, pic.bytes.data(), &pic.info, 0, SRCCOPY);
  std::vector<uint8_t> back(7 * 5 * 3);
  EXPECT_EQ(GetDIBits(dc.get(), back.data(), back.size() - 1), 0);
  EXPECT_EQ(GetDIBits(dc.get(), back.data(), back.size()), 5);
  EXPECT_EQ(back, pic.bytes);
}

TEST(WindowSurface, FollowsTheClientSizeAndPaintContextsStartFresh) {
  Window w;
  w.width.store(10);
  w.height.store(5);
  DeviceContext* dc = GetDC(&w);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(w.surface->width(), 10);
  EXPECT_EQ(w.surface->height(), 5);
  w.width.store(30);
  w.height.store(20);
  EXPECT_EQ(SetPixel(dc, 29, 19, 0x00FF00), 0x00FF00u);  // the next call sees the new size
  EXPECT_EQ(GetPixel(dc, 29, 19), 0x00FF00u);
  EXPECT_EQ(GetPixel(dc, 30, 0), kInvalidColor);
  w.width.store(Surface::kMaxSide + 1);
  EXPECT_EQ(GetWindowSurface(&w)->width(), 30) << "an oversized window keeps its surface";
  w.width.store(30);

  PaintStruct ps;
  DeviceContext* paint = BeginPaint(&w, &ps);
  ASSERT_NE(paint, nullptr);
  EXPECT_EQ(ps.paint.right, 30);
  EXPECT_EQ(ps.paint.bottom, 20);
  SetTextColor(paint, 0x0000FF);
  SetROP2(paint, R2_NOT);
  EndPaint(&w, &ps);
  paint = BeginPaint(&w, &ps);
  EXPECT_EQ(GetTextColor(paint), 0u);
  EXPECT_EQ(SetROP2(paint, R2_COPYPEN), R2_COPYPEN);
  EndPaint(&w, &ps);
  EXPECT_EQ(ReleaseDC(&w, dc), 1);
}

// The decode thread paints whole frames under the surface's lock while the host presents and
// the window changes size: the host sees only whole frames of one colour.
TEST(WindowSurface, AFramePaintedUnderTheLockIsPresentedWhole) {
  Window w;
  w.width.store(64);
  w.height.store(48);
  DeviceContext* dc = GetDC(&w);
  std::vector<uint8_t> blue(32 * 24 * 3, 0), red(32 * 24 * 3, 0);
  for (size_t i = 0; i < blue.size(); i += 3) blue[i] = 255, red[i + 2] = 255;
  BitmapInfoHeader info;
  info.width = 32;
  info.height = 24;
  std::atomic<bool> done{false};
  std::thread painter([&] {
    for (int frame = 0; frame < 2000; ++frame) {
      SurfaceLock whole(*w.surface);
      const Rect r = GetClientRect(&w);
      const std::vector<uint8_t>& picture = frame % 2 ? red : blue;
      // Two calls per frame, the top half and then the bottom half of the picture.
      const int half = r.bottom / 2;
      StretchDIBits(dc, 0, 0, r.right, half, 0, 12, 32, 12, picture.data(), &info, 0, SRCCOPY);
      std::this_thread::yield();  // invites the host in between, which the lock must keep out
      StretchDIBits(dc, 0, half, r.right, r.bottom - half, 0, 0, 32, 12, picture.data(), &info, 0,
                    SRCCOPY);
    }
    done.store(true);
  });
  int presented = 0, torn = 0;
  while (!done.load()) {
    if (++presented % 50 == 0) w.width.store(w.width.load() == 64 ? 80 : 64);
    Surface* s = GetWindowSurface(&w);
    SurfaceLock hold(*s);
    if (s->width() == 0) continue;
    const uint32_t first = s->Row(0)[0];
    for (int32_t y = 0; y < s->height(); ++y) {
      for (int32_t x = 0; x < s->width(); ++x) torn += s->Row(y)[x] != first && first != 0;
    }
  }
  painter.join();
  EXPECT_EQ(torn, 0);
  ReleaseDC(&w, dc);
}

}  // namespace
}  // namespace ovix
