/*
 * Writes and reads uncompressed 24-bit BMP files, handing pixels over as bottom-up rows of exactly
 * width x 3 bytes with no padding. Reading loads the whole file first. ParseBmp24Header then
 * checks the headers and fills a Bmp24Layout. CopyBmp24Rows then checks that the pixel area fits
 * and copies the rows, turning top-down files bottom-up. Every failure returns false, with a
 * reason stored in error when error is not null.
 */
#include "media/image_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "media/byte_order.h"

namespace ovix {
namespace {

// Returns false so callers can write return Fail(...); a null error simply drops the reason.
bool Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

// Reads errno at the time of the call, so it must follow the failing library call directly.
std::string SystemReason(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

bool WriteBmp24(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height,
                std::string* error) {
  if (pixels == nullptr || width <= 0 || height <= 0) return Fail(error, "no picture to write");
  // Rows in the file are padded to four bytes: width 5 gives 15 bytes of pixels and 16 bytes per
  // row. The size check runs in 64 bits, before the values are narrowed to 32.
  const uint64_t row64 = uint64_t(width) * 3, padded64 = (row64 + 3) & ~uint64_t{3};
  if (54 + padded64 * uint64_t(height) > UINT32_MAX) return Fail(error, "too large for BMP");
  const uint32_t row = static_cast<uint32_t>(row64), padded = static_cast<uint32_t>(padded64);
  // Header bytes not set below stay zero, among them compression at offset 30, which marks the
  // pixels as uncompressed.
  uint8_t h[54] = {'B', 'M'};
  WriteLe32(h + 2, 54 + padded * static_cast<uint32_t>(height));
  WriteLe32(h + 10, 54);
  WriteLe32(h + 14, 40);
  WriteLe32(h + 18, static_cast<uint32_t>(width));
  WriteLe32(h + 22, static_cast<uint32_t>(height));  // positive: bottom row first
  WriteLe16(h + 26, 1);
  WriteLe16(h + 28, 24);
  WriteLe32(h + 34, padded * static_cast<uint32_t>(height));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return Fail(error, SystemReason("cannot write"));
  bool ok = std::fwrite(h, 1, sizeof(h), f) == sizeof(h);
  const uint8_t zeros[3] = {0, 0, 0};
  for (int32_t y = 0; ok && y < height; ++y) {
    ok = std::fwrite(pixels + static_cast<size_t>(y) * row, 1, row, f) == row &&
         std::fwrite(zeros, 1, padded - row, f) == padded - row;
  }
  // fclose runs even after a failed write, and its result counts because buffered data may reach
  // the file only when it runs.
  ok = std::fclose(f) == 0 && ok;
  return ok ? true : Fail(error, SystemReason("cannot write"));
}

bool ParseBmp24Header(const uint8_t* data, size_t size, Bmp24Layout* layout, std::string* error) {
  if (size < 54 || data[0] != 'B' || data[1] != 'M') return Fail(error, "not a BMP file");
  const uint32_t info_size = ReadLe32(data + 14);
  if (info_size < 40) return Fail(error, "BMP core header (only BITMAPINFOHEADER and later)");
  if (14 + uint64_t{info_size} > size) return Fail(error, "BMP header longer than the file");
  const uint16_t bits = ReadLe16(data + 28);
  if (bits != 24) return Fail(error, std::to_string(bits) + " bits per pixel, not 24");
  if (ReadLe32(data + 30) != 0) return Fail(error, "compressed BMP, not uncompressed RGB");
  const int32_t w = static_cast<int32_t>(ReadLe32(data + 18));
  const int32_t h_raw = static_cast<int32_t>(ReadLe32(data + 22));
  // INT32_MIN rows cannot turn positive.
  if (w <= 0 || h_raw == 0 || h_raw == INT32_MIN) {
    return Fail(error, "bad BMP size " + std::to_string(w) + "x" + std::to_string(h_raw));
  }
  layout->width = w;
  layout->top_down = h_raw < 0;
  // A negative height marks rows stored top row first; the layout keeps the height positive.
  layout->height = layout->top_down ? -h_raw : h_raw;
  layout->pixel_offset = ReadLe32(data + 10);
  // The pixels may not overlap the headers.
  if (layout->pixel_offset < 14 + uint64_t{info_size}) return Fail(error, "bad BMP pixel offset");
  return true;
}

bool CopyBmp24Rows(const uint8_t* data, size_t size, const Bmp24Layout& layout,
                   std::vector<uint8_t>* pixels, std::string* error) {
  const uint64_t row = uint64_t(layout.width) * 3, padded = (row + 3) & ~uint64_t{3};
  const uint64_t rows = static_cast<uint64_t>(layout.height);
  // An offset beyond the file is rejected first, so the subtraction cannot wrap. Dividing, rather
  // than multiplying rows by padded, keeps a huge header height from overflowing.
  if (layout.pixel_offset > size || (size - layout.pixel_offset) / padded < rows) {
    return Fail(error, "file too short for its " + std::to_string(layout.width) + "x" +
                           std::to_string(layout.height) + " pixels");
  }
  pixels->resize(row * rows);
  for (uint64_t y = 0; y < rows; ++y) {
    // Output row y is the y-th row from the bottom: a bottom-up file stores it at y, a top-down
    // file at rows - 1 - y. The padding of each row is left behind.
    const uint64_t source = layout.top_down ? rows - 1 - y : y;
    std::memcpy(pixels->data() + y * row, data + layout.pixel_offset + source * padded, row);
  }
  return true;
}

bool ReadBmp24(const std::string& path, std::vector<uint8_t>* pixels, int32_t* width,
               int32_t* height, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Fail(error, SystemReason("cannot read"));
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) data.insert(data.end(), buf, buf + n);
  const bool read_ok = std::ferror(f) == 0;
  std::fclose(f);
  if (!read_ok) return Fail(error, SystemReason("cannot read"));
  Bmp24Layout layout;
  if (!ParseBmp24Header(data.data(), data.size(), &layout, error) ||
      !CopyBmp24Rows(data.data(), data.size(), layout, pixels, error)) {
    return false;
  }
  *width = layout.width;
  *height = layout.height;
  return true;
}

}  // namespace ovix
