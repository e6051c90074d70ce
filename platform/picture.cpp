/*
 * Decodes image bytes with stb_image into a Picture whose pixels are blue, green, red triples
 * stored bottom row first. LoadPictureFile reads a whole file into memory and hands it to
 * LoadPicture. ReleasePicture deletes what either returned.
 */
#include "platform/picture.h"

#include <stb_image.h>

#include <climits>
#include <cstdio>

namespace ovix {

Picture* LoadPicture(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0 || size > INT_MAX) return nullptr;
  const int length = static_cast<int>(size);
  int w = 0, h = 0, channels = 0;
  if (stbi_info_from_memory(data, length, &w, &h, &channels) == 0) return nullptr;
  // Only the header is read before this check, so a picture wider or taller than kPictureMaxSide
  // is refused before any pixel memory is taken.
  if (w <= 0 || h <= 0 || w > kPictureMaxSide || h > kPictureMaxSide) return nullptr;
  uint8_t* rgb = stbi_load_from_memory(data, length, &w, &h, &channels, 3);
  if (rgb == nullptr) return nullptr;
  auto* picture = new Picture;
  picture->width = w;
  picture->height = h;
  const size_t row = static_cast<size_t>(w) * 3;
  picture->pixels.resize(row * h);
  // stb gives red, green, blue rows top-down; the picture is blue, green, red bottom-up.
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = rgb + static_cast<size_t>(y) * row;
    // Input row y lands at row h - 1 - y: for h = 3, row 0 goes to row 2 and row 2 to row 0.
    uint8_t* out = picture->pixels.data() + static_cast<size_t>(h - 1 - y) * row;
    for (size_t x = 0; x < row; x += 3) {
      out[x] = in[x + 2];
      out[x + 1] = in[x + 1];
      out[x + 2] = in[x];
    }
  }
  stbi_image_free(rgb);
  return picture;
}

Picture* LoadPictureFile(const char* path) {
  if (path == nullptr) return nullptr;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  // Once more than INT_MAX bytes are held, reading stops and LoadPicture refuses the size.
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0 && data.size() <= INT_MAX) {
    data.insert(data.end(), buf, buf + n);
  }
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok ? LoadPicture(data.data(), data.size()) : nullptr;
}

void ReleasePicture(Picture* picture) {
  delete picture;
}

}  // namespace ovix
