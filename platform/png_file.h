#pragma once
// A PNG file written from rows of red, green, blue bytes, top row first.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ovix {

bool WritePngRgb(const std::string& path, const uint8_t* rgb, int32_t width, int32_t height,
                 size_t row_bytes);

}  // namespace ovix
