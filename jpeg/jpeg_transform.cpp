// Portable block arithmetic. Sums and products wrap at 32 bits exactly as the SIMD lanes do, so
// every path gives the same bytes even on corrupt data.
#include <cstring>

#include "jpeg/jpeg_kernels.h"
#include "jpeg/jpeg_tables.h"

namespace ovix::jpeg {
namespace {

// The arithmetic goes through uint32_t so overflow wraps modulo 2^32 instead of being undefined;
// e.g. Add(INT32_MAX, 1) gives INT32_MIN.
inline int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// mul(K, v) of the three arithmetics.
struct MulWide {
  // The constants hold twice an 8-bit fraction, so v is halved first (arithmetic shift),
  // multiplied with 32-bit wrap, and 8 fraction bits are dropped; e.g. K 362, v 1000: 500 * 362 =
  // 181000, >> 8 = 707.
  static int32_t Mul(int32_t k, int32_t v) { return Mul32(v >> 1, k) >> 8; }
};
struct MulNarrow {
  // The half of v is truncated to int16 before the product, as 16-bit lanes do; e.g. v 70000
  // halves to 35000, which becomes -30536.
  static int32_t Mul(int32_t k, int32_t v) {
    return (static_cast<int32_t>(static_cast<int16_t>(v >> 1)) * k) >> 8;
  }
};
struct MulScalar {
  // Uses the whole v and folds the doubling into a shift of 9, so odd v rounds differently: K 362,
  // v 3 gives 1086 >> 9 = 2, where MulWide gives (1 * 362) >> 8 = 1.
  static int32_t Mul(int32_t k, int32_t v) { return Mul32(k, v) >> 9; }
};

// The one-dimensional transform over x[0], x[stride], ... x[7 * stride], in place.
template <class M>
void Idct1D(int32_t* x, int stride) {
  // All eight inputs are read before any output is written, because the outputs go back into the
  // same slots.
  const int32_t x0 = x[0], x1 = x[stride], x2 = x[2 * stride], x3 = x[3 * stride];
  const int32_t x4 = x[4 * stride], x5 = x[5 * stride], x6 = x[6 * stride], x7 = x[7 * stride];
  // Odd part: z10 is x5 - x3, not x3 - x5; its sign feeds t0 and t3.
  const int32_t z11 = Add(x1, x7), z12 = Sub(x1, x7), z13 = Add(x3, x5), z10 = Sub(x5, x3);
  const int32_t t0 = M::Mul(kK3, Add(z12, z10));
  const int32_t t1 = M::Mul(kK1, z12);
  const int32_t t2 = M::Mul(kK4, Sub(z11, z13));
  const int32_t t3 = M::Mul(kK2, z10);
  const int32_t e14 = Add(t0, t3), e20 = Sub(t1, t0);
  const int32_t s10 = Add(x0, x4), s11 = Sub(x0, x4);
  const int32_t q = M::Mul(kK4, Sub(x2, x6));
  const int32_t s13 = Add(Add(x2, x6), q);
  const int32_t a = Add(s13, s10), b = Add(s11, q), c = Add(e20, t2), d = Sub(s11, q);
  const int32_t e = Sub(s10, s13), f = Add(e14, t2), g = Add(Add(e20, z11), z13);
  // Outputs k and 7 - k are the sum and the difference of the same two terms: g and a, c and b, f
  // and d, e and e14.
  x[0] = Add(g, a);
  x[stride] = Add(c, b);
  x[2 * stride] = Add(f, d);
  x[3 * stride] = Add(e14, e);
  x[4 * stride] = Sub(e, e14);
  x[5 * stride] = Sub(d, f);
  x[6 * stride] = Sub(b, c);
  x[7 * stride] = Sub(a, g);
}

// 16-bit dequantisation and prescale of the vector arithmetic.
void PrescaleVector(const int16_t* coef, const int16_t* quant, const int16_t* prescale,
                    int32_t* w) {
  for (int n = 0; n < 64; ++n) {
    // The product is cut to int16 to wrap as 16-bit lanes do. The following int16 by int16 product
    // is at most 2^30 in magnitude, so it fits in int32.
    const int16_t deq = static_cast<int16_t>(coef[n] * quant[n]);
    w[n] = deq * prescale[n];
  }
}

template <class M>
void TransformColumnsFirst(int16_t* coef, const int16_t* quant, const Prescale& prescale,
                           int32_t* out, int32_t level) {
  // Works on a local 32-bit copy: columns (stride 8) first, then rows, then level is added to
  // every sample.
  int32_t w[64];
  PrescaleVector(coef, quant, prescale.p16, w);
  for (int u = 0; u < 8; ++u) Idct1D<M>(w + u, 8);
  for (int v = 0; v < 8; ++v) Idct1D<M>(w + 8 * v, 1);
  for (int n = 0; n < 64; ++n) out[n] = Add(w[n], level);
  // Clearing coef leaves the caller's block all zero for the next block.
  std::memset(coef, 0, 64 * sizeof(int16_t));
}

void TransformVectorPortable(int16_t* coef, const int16_t* quant, const Prescale& prescale,
                             int32_t* out, int32_t level) {
  TransformColumnsFirst<MulWide>(coef, quant, prescale, out, level);
}

// Limits a sample to 0..255.
inline uint8_t Clamp255(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Two 8x8 luma blocks side by side make a 16-pixel row. Each chroma sample serves two columns (c
// >> 1), and two rows when vshift is 1 (r >> vshift). Each pixel is written as three bytes: blue,
// green, red.
void ConvertPortable(const int32_t* y_left, const int32_t* y_right, const int32_t* cb,
                     const int32_t* cr, int vshift, uint8_t* out, ptrdiff_t stride) {
  for (int r = 0; r < 8; ++r) {
    const int32_t* cbr = cb + 8 * (r >> vshift);
    const int32_t* crr = cr + 8 * (r >> vshift);
    uint8_t* o = out + r * stride;
    for (int c = 0; c < 16; ++c) {
      const int32_t y = c < 8 ? y_left[8 * r + c] : y_right[8 * r + c - 8];
      const int32_t u = cbr[c >> 1], v = crr[c >> 1];
      // The factors carry 8 fraction bits (358/256 ≈ 1.40), so the additions keep the scale of the
      // chroma input. Luma and additions share a scale of 256 per unit, which the final >> 8
      // removes before clamping.
      const int32_t r_add = Mul32(358, v) >> 8;
      const int32_t g_add = Sub(Mul32(-88, u), Mul32(182, v)) >> 8;
      const int32_t b_add = Mul32(453, u) >> 8;
      o[3 * c + 0] = Clamp255(Add(y, b_add) >> 8);
      o[3 * c + 1] = Clamp255(Add(y, g_add) >> 8);
      o[3 * c + 2] = Clamp255(Add(y, r_add) >> 8);
    }
  }
}

}  // namespace

// The same portable transform fills both transform entries; the last entry is null.
const Kernels kPortableKernels = {TransformVectorPortable, TransformVectorPortable, ConvertPortable,
                                  nullptr};

// Same order and prescale as the portable path, but with MulNarrow's 16-bit halves.
void TransformNarrow(int16_t* coef, const int16_t* quant, const Prescale& prescale, int32_t* out,
                     int32_t level) {
  TransformColumnsFirst<MulNarrow>(coef, quant, prescale, out, level);
}

// Unlike TransformColumnsFirst, it takes the DC value separately (coef[0] is not read), uses
// 32-bit quant and prescale tables, and transforms rows before columns.
void TransformScalar(int16_t* coef, int32_t dc, const int32_t* quant, const int32_t* prescale,
                     int32_t* out, int32_t level) {
  int32_t w[64];
  w[0] = Mul32(Mul32(dc, quant[0]), prescale[0]);
  for (int n = 1; n < 64; ++n) w[n] = Mul32(Mul32(coef[n], quant[n]), prescale[n]);
  for (int v = 0; v < 8; ++v) Idct1D<MulScalar>(w + 8 * v, 1);
  for (int u = 0; u < 8; ++u) Idct1D<MulScalar>(w + u, 8);
  for (int n = 0; n < 64; ++n) out[n] = Add(w[n], level);
  std::memset(coef, 0, 64 * sizeof(int16_t));
}

}  // namespace ovix::jpeg
