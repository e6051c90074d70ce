// libFuzzer target for the JPEG encoder: any picture of a size the encoder takes. The first two
// bytes choose the size (width 16..720 by 16, height 8..1200 by 8, at most 720 x 576 pixels),
// the rest are the pixels, repeated to fill the picture. The pixel buffer is exactly as large
// as the picture, and the coded-data buffer exactly the worst case, so a sanitizer sees any
// access outside them. The portable and the SIMD arithmetic must give the same file.
// Seeds: fuzz/corpus/jpeg_encoder.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jpeg/jpeg_encoder.h"

namespace {

[[noreturn]] void Fail() {
  std::abort();
}

// The file from the coded data, through buffers of exactly the sizes the encoder asks for.
std::vector<uint8_t> Encode(ovix::JpegEncoder& encoder, const std::vector<uint8_t>& pixels,
                            int width, int height) {
  std::vector<uint8_t> coded(ovix::JpegCodedCapacity(width, height));
  uint32_t length = 0;
  if (encoder.EncodeJpeg(pixels.data(), width, height, coded.data(), coded.size(), &length) !=
          ovix::JpegEncodeStatus::kOk ||
      length == 0 || length + ovix::kJpegBitWriterSlack > coded.size()) {
    Fail();
  }
  std::vector<uint8_t> file(ovix::JpegFileCapacity(width, height));
  const uint32_t size =
      ovix::AssembleJpegFile(coded.data(), width, height, length, file.data(), file.size());
  if (size < ovix::kJpegHeaderBytes + length + 2) Fail();
  file.resize(size);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = 16 * (1 + data[0] % 45);
  int height = 8 * (1 + (data[1] | (size > 2 ? (data[2] & 1) << 8 : 0)) % 150);
  while (width * height > 720 * 576) height -= 8;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  const size_t n = size - 2;
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = n > 0 ? data[2 + i % n] : 0;

  static ovix::JpegEncoder portable(ovix::JpegEncoderSimd::kPortable);
  static ovix::JpegEncoder best;
  const std::vector<uint8_t> a = Encode(portable, pixels, width, height);
  if (a[a.size() - 2] != 0xFF || a.back() != 0xD9) Fail();
  if (((a[612] << 8) | a[613]) != height || ((a[614] << 8) | a[615]) != width) Fail();
  if (best.simd() != portable.simd() && Encode(best, pixels, width, height) != a) Fail();
  return 0;
}
