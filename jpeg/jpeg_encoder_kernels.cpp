// Portable arithmetic of the encoder: the reference the SIMD paths must match bit for bit.
#include "jpeg/jpeg_encoder_kernels.h"

#include "jpeg/jpeg_encoder_coding.h"

namespace ovix::jpeg {
namespace {

// Single-precision value rounded half away from zero (the sum itself rounded to single
// precision first), limited to 0..255.
inline float RoundSample(float v) {
  // Truncating toward zero after adding or subtracting 0.5 rounds half away from zero: 2.5 gives 3
  // and -2.5 gives -3. The sum is a float, so it is rounded to single precision before the cast.
  const int r = v > 0.0f ? static_cast<int>(v + 0.5f) : static_cast<int>(v - 0.5f);
  return static_cast<float>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

void ConvertPortable(const uint8_t* top, ptrdiff_t stride, McuSamples* mcu) {
  for (int r = 0; r < 8; ++r) {
    const uint8_t* p = top + r * stride;
    // Holds the 16 rounded full-width chroma values of one row until they are halved horizontally.
    float cb[16], cr[16];
    for (int x = 0; x < 16; ++x, p += 3) {
      const float b = p[0], g = p[1], red = p[2];
      const float y = 0.114f * b + 0.587f * g + 0.299f * red;
      const float u = 0.499f * b - 0.331f * g - 0.168f * red + 128.0f;
      const float v = 0.5f * red - 0.419f * g - 0.081f * b + 128.0f;
      (x < 8 ? mcu->y_left : mcu->y_right)[r * 8 + (x & 7)] = RoundSample(y);
      cb[x] = RoundSample(u);
      cr[x] = RoundSample(v);
    }
    for (int j = 0; j < 8; ++j) {
      // Each pixel's chroma is rounded before a pair is averaged, so a sample is an integer or a
      // half: 100 and 101 give 100.5.
      mcu->cb[r * 8 + j] = (cb[2 * j] + cb[2 * j + 1]) * 0.5f;
      mcu->cr[r * 8 + j] = (cr[2 * j] + cr[2 * j + 1]) * 0.5f;
    }
  }
}

void TransformPortable(const float* samples, const EncoderQuant& quant, int16_t* coefficients) {
  float f[64];
  ForwardDct(samples, f);
  for (int i = 0; i < 64; ++i) {
    const float q = f[i] / quant.divisor[i];
    // Rounds half away from zero, as RoundSample does: q = -3.5 gives -4.
    coefficients[i] = static_cast<int16_t>(f[i] >= 0.0f ? static_cast<int>(q + 0.5f)
                                                        : static_cast<int>(q - 0.5f));
  }
}

uint32_t CodePicturePortable(const uint8_t* pixels, int width, int height, CodingWork* work,
                             uint8_t* out) {
  // Plugs the portable convert and transform into the shared picture coder, one template instance
  // for this path.
  return CodePicture<ConvertPortable, TransformPortable>(pixels, width, height, *work, out);
}

}  // namespace

void ForwardDct(const float* samples, float* coefficients) {
  double d[64];
  // Level shift: samples 0..255 become -128..127, so a flat block of 128 gives all-zero
  // coefficients.
  for (int i = 0; i < 64; ++i) d[i] = static_cast<double>(samples[i]) - 128.0;
  for (int r = 0; r < 8; ++r) {
    double* p = d + r * 8;
    // Rows first, then columns, with the same butterfly.
    Aan1D(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], kAanC4, kAanC6, kAanC2mC6, kAanC2pC6);
  }
  for (int c = 0; c < 8; ++c) {
    double* p = d + c;
    Aan1D(p[0], p[8], p[16], p[24], p[32], p[40], p[48], p[56], kAanC4, kAanC6, kAanC2mC6,
          kAanC2pC6);
  }
  // Removes the factorisation's scale. For DC the divisor is 16 x 0.5 = 8, so a flat block shifted
  // to s gives 64s / 8 = 8s.
  for (int i = 0; i < 64; ++i) coefficients[i] = static_cast<float>(d[i] / kDctDivisors[i]);
}

const EncoderKernels kPortableEncoderKernels = {ConvertPortable, TransformPortable,
                                                CodePicturePortable};

}  // namespace ovix::jpeg
