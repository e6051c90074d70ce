#pragma once
// Row kernels of the picture filters, in a portable form and in SIMD forms that give the same
// bytes. (Declarations only: this header is also read by files built for other instruction
// sets.)
#include <cstdint>

namespace ovix::filters {

// What one pass over a row does to each pixel, in this order: add the pixel's sharpening delta
// (when there are deltas), saturation (when `saturate`), brightness/contrast (when `tone`).
// The portable kernel uses the tables; the SIMD kernels compute the same values from the
// numbers.
struct PixelPass {
  bool saturate = false;
  int32_t saturation = 50;        // 0..100
  int16_t saturation_table[511];  // (d * saturation) / 50 for d = -255..255, at d + 255
  bool tone = false;
  int32_t offset = 0;   // brightness - 50
  int32_t slope = 255;  // contrast slope, 127..382
  int32_t limit = 255;  // smallest offset input whose tone value reaches 255
  uint8_t tone_table[256];
};

// Fills a pass for the given values (already clamped to 0..100).
void SetSaturation(PixelPass& pass, int32_t saturation);
void SetTone(PixelPass& pass, int32_t brightness, int32_t contrast);

struct Kernels {
  // Luminance bytes of `width` pixels.
  void (*luma_row)(const uint8_t* bgr, uint8_t* luma, int width);
  // Sharpening deltas of columns 2..width-3 of a row from the luminance rows two above, the row
  // itself and two below (width > 4).
  void (*sharpen_deltas)(const uint8_t* up, const uint8_t* row, const uint8_t* down, int width,
                         int32_t sharpness, int16_t* delta);
  // One pass over `width` pixels; delta is null when the row is not sharpened.
  void (*pixel_row)(uint8_t* bgr, int width, const int16_t* delta, const PixelPass& pass);
};

extern const Kernels kPortableKernels;
// nullptr when the build has no such path.
const Kernels* Avx2Kernels();
const Kernels* Avx512Kernels();

// The luminance weight tables (blue, green, red), for kernels that look the weights up.
extern const uint8_t* const kLumaWeights[3];

// The portable kernels on a part of a row, for the SIMD kernels' tails.
void LumaRowPortable(const uint8_t* bgr, uint8_t* luma, int width);
void SharpenDeltasPortable(const uint8_t* up, const uint8_t* row, const uint8_t* down, int from,
                           int to, int32_t sharpness, int16_t* delta);
void PixelRowPortable(uint8_t* bgr, int width, const int16_t* delta, const PixelPass& pass);

}  // namespace ovix::filters
