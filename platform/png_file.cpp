/*
 * Writes three-channel rows to a PNG through stb_image_write; row_bytes is the distance between
 * row starts, so padded rows are accepted.
 */
#include "platform/png_file.h"

#include <stb_image_write.h>

namespace ovix {

bool WritePngRgb(const std::string& path, const uint8_t* rgb, int32_t width, int32_t height,
                 size_t row_bytes) {
  if (rgb == nullptr || width <= 0 || height <= 0) return false;
  return stbi_write_png(path.c_str(), width, height, 3, rgb, static_cast<int>(row_bytes)) != 0;
}

}  // namespace ovix
