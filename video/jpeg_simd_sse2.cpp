// SSE2 block arithmetic (the x86-64 baseline): half a block row of 32-bit lanes per register.
#include "video/jpeg_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace ovix::jpeg {
namespace {

// Every helper below is forced inline and kept file-local, so the two exported kernels carry the
// whole computation without calls.
#define OVIX_SSE2_INLINE static inline __attribute__((always_inline))

// a * k for a positive 16-bit k, wrapping at 32 bits, from 16-bit multiplies: the low halves'
// full products plus the high halves' low products shifted up.
OVIX_SSE2_INLINE __m128i MulLo32(__m128i a, __m128i k16) {
  // Take each 32-bit lane as a = aH * 65536 + aL. lo holds low16(aL * K) under low16(aH * K), and
  // hi holds high16(aL * K) in its low half. So lo + (hi << 16) equals aL * K + aH * K * 65536
  // modulo 2^32. Example: a = 0x00010003 and K = 2 give lo = 0x00020006, hi = 0 and result
  // 0x00020006.
  const __m128i lo = _mm_mullo_epi16(a, k16);
  const __m128i hi = _mm_mulhi_epu16(a, k16);
  return _mm_add_epi32(lo, _mm_slli_epi32(hi, 16));
}

// mul(K, v) = ((v >> 1) * K) >> 8; k16 holds K in every 16-bit element.
OVIX_SSE2_INLINE __m128i Mul(__m128i v, __m128i k16) {
  // Shifting v right by one before the product halves its magnitude ahead of the 32-bit wrap, so
  // the effective factor is K / 512, rounded down by both arithmetic shifts. Example: v = 1000 and
  // K = 362 give 500 * 362 = 181000, and 181000 >> 8 = 707.
  return _mm_srai_epi32(MulLo32(_mm_srai_epi32(v, 1), k16), 8);
}

// An eight-point one-dimensional transform done in place across four lanes. The odd inputs (x1,
// x3, x5, x7) feed z10..z13 and the t and e terms, and the even inputs feed s10, s11, s13 and q.
// Each output pair k and 7 - k is the sum and the difference of one even-side term and one
// odd-side term.
OVIX_SSE2_INLINE void Idct1D(__m128i* x0, __m128i* x1, __m128i* x2, __m128i* x3, __m128i* x4,
                             __m128i* x5, __m128i* x6, __m128i* x7) {
  const __m128i k1 = _mm_set1_epi16(668), k2 = _mm_set1_epi16(276);
  const __m128i k3 = _mm_set1_epi16(194), k4 = _mm_set1_epi16(362);
  const __m128i z11 = _mm_add_epi32(*x1, *x7);
  const __m128i z12 = _mm_sub_epi32(*x1, *x7);
  const __m128i z13 = _mm_add_epi32(*x3, *x5);
  const __m128i z10 = _mm_sub_epi32(*x5, *x3);
  const __m128i t0 = Mul(_mm_add_epi32(z12, z10), k3);
  const __m128i t1 = Mul(z12, k1);
  const __m128i t2 = Mul(_mm_sub_epi32(z11, z13), k4);
  const __m128i t3 = Mul(z10, k2);
  const __m128i e14 = _mm_add_epi32(t0, t3);
  const __m128i e20 = _mm_sub_epi32(t1, t0);
  const __m128i s10 = _mm_add_epi32(*x0, *x4);
  const __m128i s11 = _mm_sub_epi32(*x0, *x4);
  const __m128i q = Mul(_mm_sub_epi32(*x2, *x6), k4);
  const __m128i s13 = _mm_add_epi32(_mm_add_epi32(*x2, *x6), q);
  const __m128i a = _mm_add_epi32(s13, s10);
  const __m128i b = _mm_add_epi32(s11, q);
  const __m128i c = _mm_add_epi32(e20, t2);
  const __m128i d = _mm_sub_epi32(s11, q);
  const __m128i e = _mm_sub_epi32(s10, s13);
  const __m128i f = _mm_add_epi32(e14, t2);
  const __m128i g = _mm_add_epi32(_mm_add_epi32(e20, z11), z13);
  *x0 = _mm_add_epi32(g, a);
  *x1 = _mm_add_epi32(c, b);
  *x2 = _mm_add_epi32(f, d);
  *x3 = _mm_add_epi32(e14, e);
  *x4 = _mm_sub_epi32(e, e14);
  *x5 = _mm_sub_epi32(d, f);
  *x6 = _mm_sub_epi32(b, c);
  *x7 = _mm_sub_epi32(a, g);
}

// Runs the transform over both halves: x[2k] holds input k for columns 0-3, x[2k+1] for 4-7.
OVIX_SSE2_INLINE void Idct1DBoth(__m128i x[16]) {
  // Each call covers four columns, so the two calls make one pass over all eight columns, or over
  // all eight rows after a transpose.
  Idct1D(&x[0], &x[2], &x[4], &x[6], &x[8], &x[10], &x[12], &x[14]);
  Idct1D(&x[1], &x[3], &x[5], &x[7], &x[9], &x[11], &x[13], &x[15]);
}

// After the unpacks, a holds the first element of each input (a0, b0, c0, d0), b holds the second,
// and so on. t0..t3 pair a with b and c with d, then the 64-bit unpacks join the pairs.
OVIX_SSE2_INLINE void Transpose4x4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b);
  const __m128i t1 = _mm_unpacklo_epi32(c, d);
  const __m128i t2 = _mm_unpackhi_epi32(a, b);
  const __m128i t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t1);
  b = _mm_unpackhi_epi64(t0, t1);
  c = _mm_unpacklo_epi64(t2, t3);
  d = _mm_unpackhi_epi64(t2, t3);
}

// x[2k + h] is row k, columns 4h..4h+3.
OVIX_SSE2_INLINE void Transpose8x8(__m128i x[16]) {
  // The four 4x4 quadrants are transposed in place: top-left x[0,2,4,6], bottom-right
  // x[9,11,13,15], top-right x[1,3,5,7] and bottom-left x[8,10,12,14].
  Transpose4x4(x[0], x[2], x[4], x[6]);
  Transpose4x4(x[9], x[11], x[13], x[15]);
  Transpose4x4(x[1], x[3], x[5], x[7]);
  Transpose4x4(x[8], x[10], x[12], x[14]);
  // A full transpose also swaps the off-diagonal quadrants, so top-right and bottom-left trade
  // registers: x1 with x8, x3 with x10, x5 with x12 and x7 with x14.
  for (int k = 0; k < 4; ++k) {
    const __m128i t = x[2 * k + 1];
    x[2 * k + 1] = x[2 * k + 8];
    x[2 * k + 8] = t;
  }
}

// Dequantizes and transforms one 8x8 block of 16-bit coefficients into 64 int32 samples in row
// order, each with level added, and leaves all 64 coefficients zero. Row k of coef, quant and
// prescale.p16 is one unaligned 16-byte load, so each array holds 64 int16 in rows of eight.
void TransformSse2(int16_t* coef, const int16_t* quant, const Prescale& prescale, int32_t* out,
                   int32_t level) {
  __m128i x[16];
  for (int k = 0; k < 8; ++k) {
    __m128i* c = reinterpret_cast<__m128i*>(coef) + k;
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant) + k);
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prescale.p16) + k);
    // coef * quant keeps only the low 16 bits, so a product outside the int16 range wraps before
    // prescaling.
    const __m128i deq = _mm_mullo_epi16(_mm_loadu_si128(c), q);
    const __m128i lo = _mm_mullo_epi16(deq, p);
    // The signed low and high halves of deq * p are interleaved into full 32-bit products.
    // unpacklo gives columns 0-3 (x[2k]) and unpackhi gives columns 4-7 (x[2k+1]).
    const __m128i hi = _mm_mulhi_epi16(deq, p);
    x[2 * k] = _mm_unpacklo_epi16(lo, hi);
    x[2 * k + 1] = _mm_unpackhi_epi16(lo, hi);
    // The coefficient row is cleared right after it is read, so the block is all zero again
    // afterwards.
    _mm_storeu_si128(c, _mm_setzero_si128());
  }
  Idct1DBoth(x);  // columns
  Transpose8x8(x);
  Idct1DBoth(x);  // rows
  // level is added once, after both passes, to every one of the 64 results.
  const __m128i lv = _mm_set1_epi32(level);
  for (int k = 0; k < 16; ++k) x[k] = _mm_add_epi32(x[k], lv);
  // The second transpose undoes the first, so x[k] lands at out + 4 * k and out[8 * r + c] is row
  // r, column c.
  Transpose8x8(x);
  for (int k = 0; k < 16; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), x[k]);
}

// Four B, G, R, 0 pixels -> 12 bytes in the low bytes.
OVIX_SSE2_INLINE __m128i Compact(__m128i p) {
  const __m128i even = _mm_set_epi32(0, -1, 0, -1);
  const __m128i q =
      _mm_or_si128(_mm_and_si128(p, even), _mm_srli_epi64(_mm_andnot_si128(even, p), 8));
  const __m128i low6 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  const __m128i high = _mm_set_epi32(-1, -1, 0, 0);
  return _mm_or_si128(_mm_and_si128(q, low6), _mm_srli_si128(_mm_and_si128(q, high), 2));
}

// packs_epi32 saturates each 32-bit value to int16, and packus_epi16 then saturates to 0..255,
// keeping the order a, b, c, d. Sixteen lanes from four registers become sixteen bytes.
OVIX_SSE2_INLINE __m128i Pack(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Converts one band of 8 rows of 16 pixels to B, G, R bytes. Luma for columns 0-7 comes from
// y_left and for columns 8-15 from y_right, eight values per row each. Each cb and cr value covers
// two neighbouring pixels. Every output row is exactly 48 bytes at out + r * stride, written by
// three unaligned 16-byte stores.
void ConvertSse2(const int32_t* y_left, const int32_t* y_right, const int32_t* cb,
                 const int32_t* cr, int vshift, uint8_t* out, ptrdiff_t stride) {
  const __m128i c358 = _mm_set1_epi16(358), c453 = _mm_set1_epi16(453);
  const __m128i c88 = _mm_set1_epi16(88), c182 = _mm_set1_epi16(182);
  const __m128i zero = _mm_setzero_si128();
  // Chroma terms of one chroma row, each doubled: [0] pixels 0-3 ... [3] pixels 12-15.
  __m128i ra[4], ga[4], ba[4];
  for (int r = 0; r < 8; ++r) {
    // Chroma terms are computed only on rows that are multiples of 1 << vshift, from chroma row r
    // >> vshift, and reused for the rows between. vshift 0 gives each row its own chroma row;
    // vshift 1 reads chroma rows 0..3 on rows 0, 2, 4 and 6. Row 0 always computes them, so ra, ga
    // and ba are set before first use.
    if ((r & ((1 << vshift) - 1)) == 0) {
      const int crow = r >> vshift;
      for (int h = 0; h < 2; ++h) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + 8 * crow + 4 * h));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + 8 * crow + 4 * h));
        // Red takes v * 358, blue takes u * 453 and green takes -(u * 88 + v * 182), each shifted
        // down 8 bits arithmetically.
        const __m128i rv = _mm_srai_epi32(MulLo32(v, c358), 8);
        const __m128i gv = _mm_srai_epi32(
            _mm_sub_epi32(zero, _mm_add_epi32(MulLo32(u, c88), MulLo32(v, c182))), 8);
        const __m128i bv = _mm_srai_epi32(MulLo32(u, c453), 8);
        // Unpacking a vector with itself repeats each value (c0 c0 c1 c1, then c2 c2 c3 c3). So h
        // = 0 gives terms for pixels 0-7 from chroma 0-3, and h = 1 gives pixels 8-15 from chroma
        // 4-7.
        ra[2 * h] = _mm_unpacklo_epi32(rv, rv);
        ra[2 * h + 1] = _mm_unpackhi_epi32(rv, rv);
        ga[2 * h] = _mm_unpacklo_epi32(gv, gv);
        ga[2 * h + 1] = _mm_unpackhi_epi32(gv, gv);
        ba[2 * h] = _mm_unpacklo_epi32(bv, bv);
        ba[2 * h + 1] = _mm_unpackhi_epi32(bv, bv);
      }
    }
    __m128i y[4];
    y[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y_left + 8 * r));
    y[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y_left + 8 * r + 4));
    y[2] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y_right + 8 * r));
    y[3] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y_right + 8 * r + 4));
    __m128i bq[4], gq[4], rq[4];
    for (int i = 0; i < 4; ++i) {
      // Luma and chroma terms are added at the same scale, then shifted down 8 bits; Pack clamps
      // afterwards.
      bq[i] = _mm_srai_epi32(_mm_add_epi32(y[i], ba[i]), 8);
      gq[i] = _mm_srai_epi32(_mm_add_epi32(y[i], ga[i]), 8);
      rq[i] = _mm_srai_epi32(_mm_add_epi32(y[i], ra[i]), 8);
    }
    // Saturating packs clamp to 0..255; pixels 0..15 in order.
    const __m128i B = Pack(bq[0], bq[1], bq[2], bq[3]);
    const __m128i G = Pack(gq[0], gq[1], gq[2], gq[3]);
    const __m128i R = Pack(rq[0], rq[1], rq[2], rq[3]);
    // Interleaving B with G and R with zero, then the two 16-bit results, puts each pixel in one
    // 32-bit lane as B, G, R, 0. p0 holds pixels 0-3, p1 4-7, p2 8-11 and p3 12-15, each compacted
    // to 12 bytes.
    const __m128i bg_lo = _mm_unpacklo_epi8(B, G), bg_hi = _mm_unpackhi_epi8(B, G);
    const __m128i r0_lo = _mm_unpacklo_epi8(R, zero), r0_hi = _mm_unpackhi_epi8(R, zero);
    const __m128i p0 = Compact(_mm_unpacklo_epi16(bg_lo, r0_lo));
    const __m128i p1 = Compact(_mm_unpackhi_epi16(bg_lo, r0_lo));
    const __m128i p2 = Compact(_mm_unpacklo_epi16(bg_hi, r0_hi));
    const __m128i p3 = Compact(_mm_unpackhi_epi16(bg_hi, r0_hi));
    __m128i* o = reinterpret_cast<__m128i*>(out + r * stride);
    // The four 12-byte groups are stitched into 48 bytes. The first store is p0 plus the first 4
    // bytes of p1. The second is the other 8 bytes of p1 plus the first 8 of p2. The third is the
    // last 4 of p2 plus all of p3.
    _mm_storeu_si128(o, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
    _mm_storeu_si128(o + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
    _mm_storeu_si128(o + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
  }
}

// Both of the first two entries use TransformSse2; the third uses ConvertSse2.
const Kernels kSse2Kernels = {TransformSse2, TransformSse2, ConvertSse2};

}  // namespace

const Kernels* Sse2Kernels() {
  return &kSse2Kernels;
}

}  // namespace ovix::jpeg

#else

namespace ovix::jpeg {
// Without SSE2 at compile time there is no table, so a null result means these kernels are absent
// from this build.
const Kernels* Sse2Kernels() {
  return nullptr;
}
}  // namespace ovix::jpeg

#endif
