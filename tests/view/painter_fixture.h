#pragma once
// A viewer with a 640x480 video_window and the decode thread's long-lived context on it, a flat
// grey picture in the shown slot and helpers to place overlay records and read the surface.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/gdi.h"
#include "media/byte_order.h"
#include "state/viewer_state.h"
#include "tests/common/temp_drive.h"
#include "view/overlay.h"
#include "view/painter.h"

namespace ovix::test {

constexpr ColorRef kGrey = 0x808080;

class PainterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window.width.store(640);
    window.height.store(480);
    vs->video_window = &window;
    dc = GetDC(&window);
    vs->paint_dc = dc;
    FillPicture(640, 480, [](int32_t, int32_t) { return kGrey; });
    TextMetric tm;
    GetTextMetrics(dc, &tm);
    line_height = tm.height;
  }
  void TearDown() override { ReleaseDC(&window, dc); }

  // The shown slot's picture; colour(x, y) with y counted from the top.
  void FillPicture(int32_t w, int32_t h, const std::function<ColorRef(int32_t, int32_t)>& colour) {
    PictureSlot& slot = vs->pictures[vs->shown_picture.load()];
    slot.bitmap_info.width.store(w);
    slot.bitmap_info.height.store(h);
    slot.bitmap_info.size_image.store(static_cast<uint32_t>(w * h * 3));
    for (int32_t row = 0; row < h; ++row) {
      uint8_t* p = slot.pixels + static_cast<size_t>(row) * w * 3;
      for (int32_t x = 0; x < w; ++x, p += 3) {
        const ColorRef c = colour(x, h - 1 - row);
        p[0] = static_cast<uint8_t>(c >> 16);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c);
      }
    }
  }
  uint8_t* Overlay() { return vs->pictures[vs->shown_picture.load()].overlay; }
  void SetText(int i, const std::string& text, uint8_t line, uint8_t alignment, uint8_t colour) {
    uint8_t* r = Overlay() + OverlayText::kSize * i;
    std::memset(r, 0, OverlayText::kSize);
    r[0] = static_cast<uint8_t>(text.size());
    r[1] = line;
    r[2] = alignment;
    r[3] = colour;
    std::memcpy(r + 4, text.data(), std::min<size_t>(text.size(), OverlayText::kTextBytes));
  }
  void SetMark(int i, uint8_t colour, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    uint8_t* r = Overlay() + OverlayBlock::kMarksOffset + RegionMark::kSize * i;
    r[0] = 1;
    r[1] = colour;
    WriteLe16(r + 2, x1);
    WriteLe16(r + 4, y1);
    WriteLe16(r + 6, x2);
    WriteLe16(r + 8, y2);
  }
  void SetSwitches(uint8_t bits) {
    for (int k = 0; k < kOverlaySwitchCount; ++k) vs->overlay_switches[k].store((bits >> k) & 1);
  }

  ColorRef At(int32_t x, int32_t y) const { return ColorOfPixel(window.surface->Row(y)[x]); }
  // Pixels of exactly this colour inside r (right and bottom excluded).
  int Count(ColorRef colour, const Rect& r) const {
    int n = 0;
    for (int32_t y = std::max(0, r.top); y < std::min(r.bottom, window.surface->height()); ++y) {
      for (int32_t x = std::max(0, r.left); x < std::min(r.right, window.surface->width()); ++x) {
        n += At(x, y) == colour;
      }
    }
    return n;
  }
  // Bounding box (inclusive) of the pixels of this colour; left INT_MAX when none.
  Rect Box(ColorRef colour) const {
    Rect b{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int32_t y = 0; y < window.surface->height(); ++y) {
      for (int32_t x = 0; x < window.surface->width(); ++x) {
        if (At(x, y) != colour) continue;
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x);
        b.bottom = std::max(b.bottom, y);
      }
    }
    return b;
  }
  // The bounding box of a colour is want (inclusive corners).
  void ExpectBox(ColorRef colour, const Rect& want) const {
    const Rect b = Box(colour);
    EXPECT_EQ(b.left, want.left);
    EXPECT_EQ(b.top, want.top);
    EXPECT_EQ(b.right, want.right);
    EXPECT_EQ(b.bottom, want.bottom);
  }
  Rect Line(int k) const { return Rect{0, k * line_height, 640, (k + 1) * line_height}; }
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < window.surface->height(); ++y) {
      v.insert(v.end(), window.surface->Row(y), window.surface->Row(y) + window.surface->width());
    }
    return v;
  }

  // A pending snapshot is written when a picture is painted: to a drive of the test's own.
  TempDriveC drive;
  std::shared_ptr<ViewerState> vs = std::make_shared<ViewerState>();
  Window window;
  DeviceContext* dc = nullptr;
  int32_t line_height = 16;
};

}  // namespace ovix::test
