#pragma once
// A 24-bit BMP (a window's screenshot) read back into a surface, top row first, to look at its
// pixels in a test.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/gdi.h"
#include "media/image_file.h"

namespace ovix::test {

inline bool ReadBmpSurface(const std::string& bmp, Surface* out, std::string* error) {
  std::vector<uint8_t> pixels;
  int32_t w = 0, h = 0;
  if (!ReadBmp24(bmp, &pixels, &w, &h, error)) return false;
  out->Resize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = pixels.data() + static_cast<size_t>(h - 1 - y) * w * 3;
    for (int32_t x = 0; x < w; ++x) {
      out->Row(y)[x] = row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
    }
  }
  return true;
}

}  // namespace ovix::test
