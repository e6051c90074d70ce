// ovix-tool encode IN.bmp OUT.jpg
// Encodes a 24-bit bottom-up BMP with the control's own JPEG encoder. Anything else (another
// depth, compression, top-down rows, a size the encoder does not take, a short file) is refused
// with a one-line reason.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/tool/commands.h"
#include "apps/tool/input_file.h"
#include "jpeg/jpeg_encoder.h"
#include "platform/little_endian.h"

namespace ovix::tool {
namespace {

int Fail(const char* path, const std::string& why) {
  std::fprintf(stderr, "ovix-tool encode: %s: %s\n", path, why.c_str());
  return 1;
}

// The pixels of a 24-bit uncompressed bottom-up BMP as rows of exactly width * 3 bytes, or the
// reason it is not one.
bool ParseBmp(const std::vector<uint8_t>& f, std::vector<uint8_t>* pixels, int* width, int* height,
              std::string* why) {
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return *why = "not a BMP file", false;
  const uint32_t offset = ReadLe32(&f[10]);
  const uint32_t info_size = ReadLe32(&f[14]);
  if (info_size < 40) return *why = "BMP core header (only BITMAPINFOHEADER and later)", false;
  const int32_t w = static_cast<int32_t>(ReadLe32(&f[18]));
  const int32_t h = static_cast<int32_t>(ReadLe32(&f[22]));
  const uint16_t bits = ReadLe16(&f[28]);
  const uint32_t compression = ReadLe32(&f[30]);
  if (bits != 24) return *why = std::to_string(bits) + " bits per pixel, not 24", false;
  if (compression != 0) return *why = "compressed BMP, not uncompressed RGB", false;
  if (h < 0) return *why = "top-down BMP (negative height), not bottom-up", false;
  const JpegEncodeStatus size = CheckJpegEncodeSize(w, h);
  if (size != JpegEncodeStatus::kOk) {
    return *why =
               std::to_string(w) + "x" + std::to_string(h) + ": " + DescribeJpegEncodeStatus(size),
           false;
  }
  const size_t row = static_cast<size_t>(w) * 3, padded = (row + 3) & ~size_t{3};
  if (offset < 54 || offset > f.size() || (f.size() - offset) / padded < static_cast<size_t>(h)) {
    return *why =
               "file too short for its " + std::to_string(w) + "x" + std::to_string(h) + " pixels",
           false;
  }
  pixels->resize(row * h);
  for (int y = 0; y < h; ++y) {
    std::memcpy(pixels->data() + y * row, &f[offset + y * padded], row);
  }
  *width = w;
  *height = h;
  return true;
}

}  // namespace

int RunEncode(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ovix-tool encode IN.bmp OUT.jpg\n");
    return 2;
  }
  const char* in = argv[1];
  const char* out = argv[2];
  std::vector<uint8_t> bmp;
  std::string error;
  // A BMP of the largest picture the encoder takes (65520 x 1200) is about 236 MB.
  if (!ReadInputFile(in, size_t{256} << 20, &bmp, &error)) return Fail(in, error);
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  std::string why;
  if (!ParseBmp(bmp, &pixels, &width, &height, &why)) return Fail(in, why);
  std::vector<uint8_t> jpeg;
  const JpegEncodeStatus status = EncodePicture(pixels.data(), width, height, &jpeg);
  if (status != JpegEncodeStatus::kOk) return Fail(in, DescribeJpegEncodeStatus(status));
  std::FILE* f = std::fopen(out, "wb");
  if (f == nullptr) return Fail(out, std::string("cannot write: ") + std::strerror(errno));
  const bool ok = std::fwrite(jpeg.data(), 1, jpeg.size(), f) == jpeg.size();
  if (std::fclose(f) != 0 || !ok) {
    std::remove(out);
    return Fail(out, std::string("cannot write: ") + std::strerror(errno));
  }
  return 0;
}

}  // namespace ovix::tool
