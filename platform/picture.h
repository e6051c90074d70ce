#pragma once
// A picture loaded from a BMP, JPEG, GIF (first frame) or PNG file: the page's background
// picture (framework/picture_render.h draws it).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovix {

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // 24-bit, bottom row first, rows of exactly width * 3 bytes
};

// Pictures above this many pixels a side are refused, so that a hostile header cannot ask for
// gigabytes.
constexpr int32_t kPictureMaxSide = 16384;

// nullptr when the data is not a picture stb_image reads, or is too large.
Picture* LoadPicture(const uint8_t* data, size_t size);
Picture* LoadPictureFile(const char* path);
void ReleasePicture(Picture* picture);

}  // namespace ovix
