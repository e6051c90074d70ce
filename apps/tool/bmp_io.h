#pragma once
// 24-bit uncompressed BMP files as the control's pictures hold them: B, G, R bytes, rows of
// exactly width * 3 bytes, bottom row first. Files pad rows to four bytes. Header-only so that
// tests can use it directly.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/little_endian.h"

namespace ovix::tool {

constexpr uint32_t kBmpHeaderBytes = 54;

inline bool ReadWholeFile(const char* path, std::vector<uint8_t>* data) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) data->insert(data->end(), buf, buf + n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

struct BmpPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // bottom row first, rows of width * 3 bytes
};

// Reads a 24-bit BI_RGB BMP (bottom-up, or top-down with a negative height) of at most
// max_width x max_height pixels. On failure says why in *error.
inline bool ParseBmp24(const std::vector<uint8_t>& file, uint32_t max_width, uint32_t max_height,
                       BmpPicture* out, std::string* error) {
  if (file.size() < kBmpHeaderBytes || file[0] != 'B' || file[1] != 'M') {
    *error = "not a BMP file";
    return false;
  }
  const uint8_t* h = file.data();
  const uint32_t offset = ReadLe32(h + 10), info_size = ReadLe32(h + 14);
  const int32_t width = static_cast<int32_t>(ReadLe32(h + 18));
  const int32_t height = static_cast<int32_t>(ReadLe32(h + 22));
  if (info_size < 40 || ReadLe16(h + 26) != 1 || ReadLe16(h + 28) != 24 || ReadLe32(h + 30) != 0) {
    *error = "not a 24-bit uncompressed BMP";
    return false;
  }
  const bool top_down = height < 0;
  const int64_t rows = top_down ? -static_cast<int64_t>(height) : height;
  if (width <= 0 || rows <= 0 || width > static_cast<int64_t>(max_width) || rows > max_height) {
    *error = "picture of " + std::to_string(width) + "x" + std::to_string(rows) +
             " pixels: 1x1 to " + std::to_string(max_width) + "x" + std::to_string(max_height) +
             " supported";
    return false;
  }
  const size_t row = static_cast<size_t>(width) * 3, padded = (row + 3) & ~size_t{3};
  if (offset < kBmpHeaderBytes || offset > file.size() ||
      (file.size() - offset) / padded < static_cast<size_t>(rows)) {
    *error = "pixel data shorter than the header says";
    return false;
  }
  out->width = static_cast<uint32_t>(width);
  out->height = static_cast<uint32_t>(rows);
  out->pixels.resize(row * out->height);
  for (uint32_t y = 0; y < out->height; ++y) {
    const uint32_t from = top_down ? out->height - 1 - y : y;
    const uint8_t* src = file.data() + offset + from * padded;
    std::copy(src, src + row, out->pixels.begin() + static_cast<ptrdiff_t>(y * row));
  }
  return true;
}

// Writes the pixels behind a 54-byte header (positive height: bottom row first).
inline bool WriteBmp24(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height) {
  const uint32_t row = width * 3, padded = (row + 3) & ~3u;
  uint8_t h[kBmpHeaderBytes] = {'B', 'M'};
  WriteLe32(h + 2, kBmpHeaderBytes + padded * height);
  WriteLe32(h + 10, kBmpHeaderBytes);
  WriteLe32(h + 14, 40);
  WriteLe32(h + 18, width);
  WriteLe32(h + 22, height);
  WriteLe16(h + 26, 1);
  WriteLe16(h + 28, 24);
  WriteLe32(h + 34, padded * height);
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(h, 1, sizeof(h), f) == sizeof(h);
  const uint8_t zeros[3] = {0, 0, 0};
  for (uint32_t y = 0; ok && y < height; ++y) {
    ok = std::fwrite(pixels + static_cast<size_t>(y) * row, 1, row, f) == row &&
         std::fwrite(zeros, 1, padded - row, f) == padded - row;
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace ovix::tool
