/*
 * Writes a window's surface to a picture file. It holds the surface lock while it copies the
 * pixels out as bottom-up blue, green, red rows. A path ending in ".bmp" gets those rows written
 * unchanged; any other path gets them flipped top-down, with red and blue swapped, for the PNG
 * writer.
 */
#include "media/surface_image.h"

#include <cctype>
#include <vector>

#include "media/image_file.h"
#include "platform/png_file.h"

namespace ovix {
namespace {

bool Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

bool EndsWithBmp(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".bmp";
}

}  // namespace

bool WriteSurfaceImage(const Surface& surface, const std::string& path, std::string* error) {
  SurfaceLock hold(surface);
  const int32_t w = surface.width(), h = surface.height();
  if (w <= 0 || h <= 0) return Fail(error, "the window has no pixels");
  // Three bytes per pixel, multiplied in size_t so that a large window cannot overflow 32 bits.
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
  ReadSurfaceBits(surface, pixels.data(), pixels.size());
  if (EndsWithBmp(path)) return WriteBmp24(path, pixels.data(), w, h, error);
  // PNG rows are red, green, blue, top row first.
  std::vector<uint8_t> rgb(pixels.size());
  const size_t row = static_cast<size_t>(w) * 3;
  for (int32_t y = 0; y < h; ++y) {
    // Output row y reads stored row h - 1 - y. With h = 3, output row 0 takes stored row 2, which
    // is the top of the picture.
    const uint8_t* in = pixels.data() + static_cast<size_t>(h - 1 - y) * row;
    uint8_t* out = rgb.data() + static_cast<size_t>(y) * row;
    for (size_t x = 0; x < row; x += 3) {
      out[x] = in[x + 2];
      out[x + 1] = in[x + 1];
      out[x + 2] = in[x];
    }
  }
  // The stride is exactly w * 3 because the buffer has no row padding.
  if (!WritePngRgb(path, rgb.data(), w, h, row)) {
    return Fail(error, "cannot write " + path);
  }
  return true;
}

}  // namespace ovix
