/*
 * Converts 24-bit bottom-up BGR pictures into I420 planes, two output rows at a time. When AVX2 is
 * asked for and the processor has it, RowPairAvx2 converts the leading multiple of 16 columns of
 * each row pair and RowPairPortable converts the rest. Both kernels write the same bytes.
 * BestI420Simd checks the processor once and keeps the answer.
 */
#include "media/i420.h"

#include "media/i420_kernels.h"

namespace ovix {

namespace i420 {

namespace {

// Pixels are stored blue, green, red, so p[2] is red and p[0] is blue. White gives (220 x 255 +
// 4224) >> 8 = 235 and black gives 4224 >> 8 = 16.
inline uint8_t Luma(const uint8_t* p) {
  return static_cast<uint8_t>((66 * p[2] + 129 * p[1] + 25 * p[0] + 4224) >> 8);
}

// Rounded mean of one colour over a 2 x 2 block.
inline int Mean(const uint8_t* a, const uint8_t* b, int c) {
  // a and b point at the same column of the upper and lower row, and c + 3 is the same colour of
  // the pixel to the right.
  return (a[c] + a[c + 3] + b[c] + b[c + 3] + 2) >> 2;
}

}  // namespace

void RowPairPortable(const uint8_t* upper, const uint8_t* lower, int x0, int x1, uint8_t* y_upper,
                     uint8_t* y_lower, uint8_t* u, uint8_t* v) {
  // Each step covers one 2 x 2 block, so x0 must be even: it writes four luma bytes and one U and
  // one V byte at column x / 2.
  for (int x = x0; x < x1; x += 2) {
    const uint8_t* a = upper + 3 * x;
    const uint8_t* b = lower + 3 * x;
    y_upper[x] = Luma(a);
    y_upper[x + 1] = Luma(a + 3);
    y_lower[x] = Luma(b);
    y_lower[x + 1] = Luma(b + 3);
    const int blue = Mean(a, b, 0);
    const int green = Mean(a, b, 1);
    const int red = Mean(a, b, 2);
    // Signed right shifts floor, as the vector arithmetic shift does.
    u[x / 2] = static_cast<uint8_t>(((112 * blue - 38 * red - 74 * green + 128) >> 8) + 128);
    v[x / 2] = static_cast<uint8_t>(((112 * red - 94 * green - 18 * blue + 128) >> 8) + 128);
  }
}

}  // namespace i420

bool I420SimdAvailable(I420Simd simd) {
  switch (simd) {
    case I420Simd::kPortable:
      return true;
    case I420Simd::kAvx2:
#if defined(__x86_64__) || defined(__i386__)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

I420Simd BestI420Simd() {
  // A function-local static is initialised once, on the first call, so the processor is queried
  // only then.
  static const I420Simd best =
      I420SimdAvailable(I420Simd::kAvx2) ? I420Simd::kAvx2 : I420Simd::kPortable;
  return best;
}

const char* I420SimdName(I420Simd simd) {
  return simd == I420Simd::kAvx2 ? "avx2" : "portable";
}

void ConvertBgrToI420(const uint8_t* bgr, int width, int height, uint8_t* i420, I420Simd simd) {
#if defined(__x86_64__) || defined(__i386__)
  const bool avx2 = simd == I420Simd::kAvx2 && I420SimdAvailable(simd);
#else
  (void)simd;
#endif
  const size_t stride = static_cast<size_t>(width) * 3;
  uint8_t* y = i420;
  uint8_t* u = y + static_cast<size_t>(width) * height;
  uint8_t* v = u + static_cast<size_t>(width / 2) * (height / 2);
  for (int row = 0; row + 1 < height; row += 2) {
    // Output row `row` is source row height - 1 - row (bottom-up source).
    const uint8_t* upper = bgr + stride * (height - 1 - row);
    const uint8_t* lower = upper - stride;
    uint8_t* y_upper = y + static_cast<size_t>(width) * row;
    uint8_t* u_row = u + static_cast<size_t>(width / 2) * (row / 2);
    uint8_t* v_row = v + static_cast<size_t>(width / 2) * (row / 2);
    int done = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (avx2) done = i420::RowPairAvx2(upper, lower, width, y_upper, y_upper + width, u_row, v_row);
#endif
    // With width 40 the AVX2 kernel returns 32 and this call converts columns 32 to 39. Without
    // AVX2, done stays 0 and this call converts all 40 columns.
    i420::RowPairPortable(upper, lower, done, width & ~1, y_upper, y_upper + width, u_row, v_row);
  }
}

}  // namespace ovix
