#pragma once
// Picture files: 24-bit BMP read and write (pictures in memory are blue, green, red, bottom row
// first, rows of exactly width * 3 bytes; BMP rows are padded to four bytes on disk).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovix {

// False with a one-line reason when the file cannot be written.
bool WriteBmp24(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height,
                std::string* error);

// Reads an uncompressed 24-bit BMP (bottom-up or top-down on disk) into bottom-up rows of
// exactly width * 3 bytes. False with a one-line reason for anything else.
bool ReadBmp24(const std::string& path, std::vector<uint8_t>* pixels, int32_t* width,
               int32_t* height, std::string* error);

// The same in two steps over a file already in memory, so that a caller can refuse a size or a
// row order between them: the headers first, then the rows.
struct Bmp24Layout {
  int32_t width = 0;
  int32_t height = 0;  // rows, always positive
  bool top_down = false;
  uint32_t pixel_offset = 0;
};
bool ParseBmp24Header(const uint8_t* data, size_t size, Bmp24Layout* layout, std::string* error);
// False with a reason when the file is shorter than the rows its headers promise.
bool CopyBmp24Rows(const uint8_t* data, size_t size, const Bmp24Layout& layout,
                   std::vector<uint8_t>* pixels, std::string* error);

}  // namespace ovix
