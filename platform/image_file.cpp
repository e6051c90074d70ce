/*
 * Reads and writes uncompressed 24-bit BMP files and writes a surface as BMP or PNG. Little-endian
 * helpers build and parse the 54-byte header, a 14-byte file header followed by a 40-byte info
 * header. Rows stay bottom-up blue, green, red in memory and are padded to four bytes only on
 * disk. The reader loads the whole file, checks header fields and sizes against its length before
 * copying, and turns top-down files bottom-up. WriteSurfaceImage copies the locked surface and
 * writes BMP directly, or reorders the rows for stb_image_write's PNG.
 */
#include "platform/image_file.h"

#include <stb_image_write.h>

#include <strings.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ovix {
namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  // Little-endian: low half first, so 0x00010036 is stored as 36 00 01 00.
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}
uint32_t Get16(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8);
}
uint32_t Get32(const uint8_t* p) {
  return Get16(p) | (Get16(p + 2) << 16);
}

bool Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

std::string SystemReason(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool EndsWithBmp(const std::string& path) {
  return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".bmp") == 0;
}

}  // namespace

bool WriteBmp24(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height,
                std::string* error) {
  if (pixels == nullptr || width <= 0 || height <= 0) return Fail(error, "no picture to write");
  // Rounds up to a multiple of four. Width 5 gives a row of 15 bytes, padded to 16.
  const uint64_t row64 = uint64_t(width) * 3, padded64 = (row64 + 3) & ~uint64_t{3};
  // Checked in 64 bits before any 32-bit product is formed, since the header's size field holds
  // only 32 bits.
  if (54 + padded64 * uint64_t(height) > UINT32_MAX) return Fail(error, "too large for BMP");
  const uint32_t row = static_cast<uint32_t>(row64), padded = static_cast<uint32_t>(padded64);
  // All other bytes start at zero, which leaves compression 0 and empty resolution and palette
  // fields.
  uint8_t h[54] = {'B', 'M'};
  // Offset 2 holds the file size, 10 the start of the pixels and 14 the info header size.
  Put32(h + 2, 54 + padded * static_cast<uint32_t>(height));
  Put32(h + 10, 54);
  Put32(h + 14, 40);
  Put32(h + 18, static_cast<uint32_t>(width));
  Put32(h + 22, static_cast<uint32_t>(height));  // positive: bottom row first
  Put16(h + 26, 1);
  Put16(h + 28, 24);
  Put32(h + 34, padded * static_cast<uint32_t>(height));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return Fail(error, SystemReason("cannot write"));
  bool ok = std::fwrite(h, 1, sizeof(h), f) == sizeof(h);
  const uint8_t zeros[3] = {0, 0, 0};
  // Stops at the first short write. Each row is followed by padded - row zero bytes, from 0 to 3.
  for (int32_t y = 0; ok && y < height; ++y) {
    ok = std::fwrite(pixels + static_cast<size_t>(y) * row, 1, row, f) == row &&
         std::fwrite(zeros, 1, padded - row, f) == padded - row;
  }
  // fclose runs even after a failed write, and a failed close, such as an unflushed buffer, also
  // fails the call.
  ok = std::fclose(f) == 0 && ok;
  return ok ? true : Fail(error, SystemReason("cannot write"));
}

bool ReadBmp24(const std::string& path, std::vector<uint8_t>* pixels, int32_t* width,
               int32_t* height, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Fail(error, SystemReason("cannot read"));
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) data.insert(data.end(), buf, buf + n);
  // fread returns 0 at both end of file and error; ferror tells them apart.
  const bool read_ok = std::ferror(f) == 0;
  std::fclose(f);
  if (!read_ok) return Fail(error, SystemReason("cannot read"));
  if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return Fail(error, "not a BMP file");
  const uint32_t offset = Get32(&data[10]), info_size = Get32(&data[14]);
  // The declared info header must fit inside the file before its fields are trusted.
  if (info_size < 40 || 14 + uint64_t{info_size} > data.size()) {
    return Fail(error, "unsupported BMP header");
  }
  const int32_t w = static_cast<int32_t>(Get32(&data[18]));
  const int32_t h_raw = static_cast<int32_t>(Get32(&data[22]));
  if (Get16(&data[28]) != 24 || Get32(&data[30]) != 0) {
    return Fail(error, "not an uncompressed 24-bit BMP");
  }
  const bool top_down = h_raw < 0;
  // A negative height marks top-down rows. Widening to 64 bits first lets INT32_MIN be negated.
  const int64_t h = top_down ? -int64_t{h_raw} : h_raw;
  if (w <= 0 || h <= 0) return Fail(error, "bad BMP size");
  const uint64_t row = uint64_t(w) * 3, padded = (row + 3) & ~uint64_t{3};
  // Computed in 64 bits, where even the largest width times the largest height fits, so a huge
  // header cannot wrap past the length check.
  if (offset < 14 + uint64_t{info_size} || offset + padded * h > data.size()) {
    return Fail(error, "BMP file is truncated");
  }
  pixels->resize(row * h);
  for (int64_t y = 0; y < h; ++y) {
    // Top-down files are reversed: with h = 4, memory row 0 takes file row 3.
    const int64_t source = top_down ? h - 1 - y : y;
    std::memcpy(pixels->data() + y * row, &data[offset + source * padded], row);
  }
  *width = w;
  *height = static_cast<int32_t>(h);
  return true;
}

bool WriteSurfaceImage(const Surface& surface, const std::string& path, std::string* error) {
  SurfaceLock hold(surface);
  const int32_t w = surface.width(), h = surface.height();
  if (w <= 0 || h <= 0) return Fail(error, "the window has no pixels");
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
  ReadSurfaceBits(surface, pixels.data(), pixels.size());
  if (EndsWithBmp(path)) return WriteBmp24(path, pixels.data(), w, h, error);
  // PNG rows are red, green, blue, top row first.
  std::vector<uint8_t> rgb(pixels.size());
  const size_t row = static_cast<size_t>(w) * 3;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = pixels.data() + static_cast<size_t>(h - 1 - y) * row;
    uint8_t* out = rgb.data() + static_cast<size_t>(y) * row;
    for (size_t x = 0; x < row; x += 3) {
      out[x] = in[x + 2];
      out[x + 1] = in[x + 1];
      out[x + 2] = in[x];
    }
  }
  // The stride is the unpadded row; stbi_write_png returns 0 on failure.
  if (stbi_write_png(path.c_str(), w, h, 3, rgb.data(), static_cast<int>(row)) == 0) {
    return Fail(error, "cannot write " + path);
  }
  return true;
}

}  // namespace ovix
