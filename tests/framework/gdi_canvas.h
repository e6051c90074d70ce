#pragma once
// A small surface with a memory device context for pixel-exact drawing tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/gdi.h"

namespace ovix {

constexpr uint32_t kSentinel = 0x123456;

class Canvas : public ::testing::Test {
 protected:
  void Make(int32_t w, int32_t h) {
    surface = std::make_unique<Surface>(w, h);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) surface->Row(y)[x] = kSentinel;
    }
    dc = std::make_unique<DeviceContext>(surface.get());
  }
  uint32_t At(int32_t x, int32_t y) const { return surface->Row(y)[x]; }
  std::vector<uint32_t> Snapshot() const {
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < surface->height(); ++y) {
      v.insert(v.end(), surface->Row(y), surface->Row(y) + surface->width());
    }
    return v;
  }
  int Changed(const std::vector<uint32_t>& before) const {
    const std::vector<uint32_t> now = Snapshot();
    int n = 0;
    for (size_t i = 0; i < now.size(); ++i) n += now[i] != before[i];
    return n;
  }
  // Bounding box of the pixels that differ from `background`: left, top, right, bottom
  // (inclusive); left = INT_MAX when none.
  Rect Box(uint32_t background) const {
    Rect r{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int32_t y = 0; y < surface->height(); ++y) {
      for (int32_t x = 0; x < surface->width(); ++x) {
        if (At(x, y) == background) continue;
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x);
        r.bottom = std::max(r.bottom, y);
      }
    }
    return r;
  }

  std::unique_ptr<Surface> surface;
  std::unique_ptr<DeviceContext> dc;
};

}  // namespace ovix
