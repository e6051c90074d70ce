// SSE2 block arithmetic (the x86-64 baseline): half a block row of 32-bit lanes per register.
#include "jpeg/jpeg_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace ovix::jpeg {
namespace {

// Forces each helper into its caller, so the per-block kernels make no calls.
#define OVIX_SSE2_INLINE static inline __attribute__((always_inline))

// a * k for a positive 16-bit k, wrapping at 32 bits, from 16-bit multiplies: the low halves'
// full products plus the high halves' low products shifted up.
OVIX_SSE2_INLINE __m128i MulLo32(__m128i a, __m128i k16) {
  const __m128i lo = _mm_mullo_epi16(a, k16);
  const __m128i hi = _mm_mulhi_epu16(a, k16);
  // Example: a = 0x00010002 and k = 3 give lo 0x00030006 and hi 0, so the result is 0x00030006 = 3
  // * 65538.
  return _mm_add_epi32(lo, _mm_slli_epi32(hi, 16));
}

// mul(K, v) = ((v >> 1) * K) >> 8; k16 holds K in every 16-bit element.
OVIX_SSE2_INLINE __m128i Mul(__m128i v, __m128i k16) {
  // Example: K = 362 and v = 1000 give (500 * 362) >> 8 = 707. Both shifts are arithmetic, so
  // negative values round toward minus infinity.
  return _mm_srai_epi32(MulLo32(_mm_srai_epi32(v, 1), k16), 8);
}

// Four columns (or rows) of a block, inputs 0..7 of four transforms. Named members keep the
// compiler from taking them through memory.
struct Half {
  // Lane i of xk is input k of the i-th transform, so one Idct1D call runs four transforms side by
  // side.
  __m128i x0, x1, x2, x3, x4, x5, x6, x7;
};

// One 8-point inverse transform per lane, in place. The odd inputs 1, 3, 5, 7 give g, c, f and
// e14, and the even inputs 0, 2, 4, 6 give a, b, d and e. Outputs j and 7 - j are their sum and
// difference. With only x0 nonzero, the odd terms and q are zero and all eight outputs equal x0.
OVIX_SSE2_INLINE void Idct1D(Half& h) {
  // These equal ComputeIdctConstants' 2 * floor(256 * (c2 + c6)), 2 * floor(256 * (c2 - c6)), 2 *
  // floor(256 * c6) and 2 * floor(256 * c4), with cn the single-precision cos(n pi / 16).
  const __m128i k1 = _mm_set1_epi16(668), k2 = _mm_set1_epi16(276);
  const __m128i k3 = _mm_set1_epi16(194), k4 = _mm_set1_epi16(362);
  const __m128i z11 = _mm_add_epi32(h.x1, h.x7);
  const __m128i z12 = _mm_sub_epi32(h.x1, h.x7);
  const __m128i z13 = _mm_add_epi32(h.x3, h.x5);
  const __m128i z10 = _mm_sub_epi32(h.x5, h.x3);
  const __m128i t0 = Mul(_mm_add_epi32(z12, z10), k3);
  const __m128i t1 = Mul(z12, k1);
  const __m128i t2 = Mul(_mm_sub_epi32(z11, z13), k4);
  const __m128i t3 = Mul(z10, k2);
  const __m128i e14 = _mm_add_epi32(t0, t3);
  const __m128i e20 = _mm_sub_epi32(t1, t0);
  const __m128i s10 = _mm_add_epi32(h.x0, h.x4);
  const __m128i s11 = _mm_sub_epi32(h.x0, h.x4);
  const __m128i q = Mul(_mm_sub_epi32(h.x2, h.x6), k4);
  const __m128i s13 = _mm_add_epi32(_mm_add_epi32(h.x2, h.x6), q);
  const __m128i a = _mm_add_epi32(s13, s10);
  const __m128i b = _mm_add_epi32(s11, q);
  const __m128i c = _mm_add_epi32(e20, t2);
  const __m128i d = _mm_sub_epi32(s11, q);
  const __m128i e = _mm_sub_epi32(s10, s13);
  const __m128i f = _mm_add_epi32(e14, t2);
  const __m128i g = _mm_add_epi32(_mm_add_epi32(e20, z11), z13);
  h.x0 = _mm_add_epi32(g, a);
  h.x1 = _mm_add_epi32(c, b);
  h.x2 = _mm_add_epi32(f, d);
  h.x3 = _mm_add_epi32(e14, e);
  h.x4 = _mm_sub_epi32(e, e14);
  h.x5 = _mm_sub_epi32(d, f);
  h.x6 = _mm_sub_epi32(b, c);
  h.x7 = _mm_sub_epi32(a, g);
}

OVIX_SSE2_INLINE void Transpose4x4(__m128i a, __m128i b, __m128i c, __m128i d, __m128i* o0,
                                   __m128i* o1, __m128i* o2, __m128i* o3) {
  // t0 is (a0, b0, a1, b1); the 64-bit unpacks then pair halves, so o0 = (a0, b0, c0, d0) through
  // o3 = (a3, b3, c3, d3).
  const __m128i t0 = _mm_unpacklo_epi32(a, b);
  const __m128i t1 = _mm_unpacklo_epi32(c, d);
  const __m128i t2 = _mm_unpackhi_epi32(a, b);
  const __m128i t3 = _mm_unpackhi_epi32(c, d);
  *o0 = _mm_unpacklo_epi64(t0, t1);
  *o1 = _mm_unpackhi_epi64(t0, t1);
  *o2 = _mm_unpacklo_epi64(t2, t3);
  *o3 = _mm_unpackhi_epi64(t2, t3);
}

// From rows (left: columns 0-3, right: columns 4-7) to columns (top: rows 0-3, bottom: rows
// 4-7), or back.
OVIX_SSE2_INLINE void Transpose(const Half& l, const Half& r, Half* top, Half* bottom) {
  // top.xj gets column j of rows 0-3: columns 0-3 come from l and columns 4-7 from r.
  Transpose4x4(l.x0, l.x1, l.x2, l.x3, &top->x0, &top->x1, &top->x2, &top->x3);
  Transpose4x4(r.x0, r.x1, r.x2, r.x3, &top->x4, &top->x5, &top->x6, &top->x7);
  Transpose4x4(l.x4, l.x5, l.x6, l.x7, &bottom->x0, &bottom->x1, &bottom->x2, &bottom->x3);
  Transpose4x4(r.x4, r.x5, r.x6, r.x7, &bottom->x4, &bottom->x5, &bottom->x6, &bottom->x7);
}

// Row k of the prescaled block: the 16-bit dequantised values times P, as two halves.
OVIX_SSE2_INLINE void LoadRow(int16_t* coef, const int16_t* quant, const Prescale& prescale, int k,
                              __m128i* left, __m128i* right) {
  // Row k of coef is eight int16 values, exactly one 128-bit register; quant and p16 are indexed
  // the same way.
  __m128i* c = reinterpret_cast<__m128i*>(coef) + k;
  const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant) + k);
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prescale.p16) + k);
  // The dequantised value keeps only the low 16 bits of coef * quant.
  const __m128i deq = _mm_mullo_epi16(_mm_loadu_si128(c), q);
  const __m128i lo = _mm_mullo_epi16(deq, p);
  // The low and high halves of the signed 16x16 products; interleaving them rebuilds the full
  // 32-bit product for each of the eight values.
  const __m128i hi = _mm_mulhi_epi16(deq, p);
  *left = _mm_unpacklo_epi16(lo, hi);
  *right = _mm_unpackhi_epi16(lo, hi);
  // Clears the row it read, so the block is all zero again for the next entropy decode.
  _mm_storeu_si128(c, _mm_setzero_si128());
}

void TransformSse2(int16_t* coef, const int16_t* quant, const Prescale& prescale, int32_t* out,
                   int32_t level) {
  // l holds columns 0-3 and r holds columns 4-7, so lane i of l.xk is element (k, i).
  Half l, r;
  LoadRow(coef, quant, prescale, 0, &l.x0, &r.x0);
  LoadRow(coef, quant, prescale, 1, &l.x1, &r.x1);
  LoadRow(coef, quant, prescale, 2, &l.x2, &r.x2);
  LoadRow(coef, quant, prescale, 3, &l.x3, &r.x3);
  LoadRow(coef, quant, prescale, 4, &l.x4, &r.x4);
  LoadRow(coef, quant, prescale, 5, &l.x5, &r.x5);
  LoadRow(coef, quant, prescale, 6, &l.x6, &r.x6);
  LoadRow(coef, quant, prescale, 7, &l.x7, &r.x7);
  Idct1D(l);  // columns
  Idct1D(r);
  Half top, bottom;
  // Turns the column results so that each lane of top and bottom is one row.
  Transpose(l, r, &top, &bottom);
  // The level shift rides on input 0 of the second pass: every output takes it once.
  const __m128i lv = _mm_set1_epi32(level);
  top.x0 = _mm_add_epi32(top.x0, lv);
  bottom.x0 = _mm_add_epi32(bottom.x0, lv);
  Idct1D(top);  // rows
  Idct1D(bottom);
  // Back to row order: l.xk and r.xk are the two halves of output row k, stored as 64 int32 values
  // in row-major order.
  Transpose(top, bottom, &l, &r);
  __m128i* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o + 0, l.x0);
  _mm_storeu_si128(o + 1, r.x0);
  _mm_storeu_si128(o + 2, l.x1);
  _mm_storeu_si128(o + 3, r.x1);
  _mm_storeu_si128(o + 4, l.x2);
  _mm_storeu_si128(o + 5, r.x2);
  _mm_storeu_si128(o + 6, l.x3);
  _mm_storeu_si128(o + 7, r.x3);
  _mm_storeu_si128(o + 8, l.x4);
  _mm_storeu_si128(o + 9, r.x4);
  _mm_storeu_si128(o + 10, l.x5);
  _mm_storeu_si128(o + 11, r.x5);
  _mm_storeu_si128(o + 12, l.x6);
  _mm_storeu_si128(o + 13, r.x6);
  _mm_storeu_si128(o + 14, l.x7);
  _mm_storeu_si128(o + 15, r.x7);
}

// Four B, G, R, 0 pixels -> 12 bytes in the low bytes.
OVIX_SSE2_INLINE __m128i Compact(__m128i p) {
  // Lanes 0 and 2 stay in place. Lanes 1 and 3 move down 8 bits within their 64-bit half, so pixel
  // 1's B lands on pixel 0's zero byte and each half holds BGRBGR in bytes 0-5.
  const __m128i even = _mm_set_epi32(0, -1, 0, -1);
  const __m128i q =
      _mm_or_si128(_mm_and_si128(p, even), _mm_srli_epi64(_mm_andnot_si128(even, p), 8));
  // Keeps bytes 0-5. The upper half's six bytes move from 8-13 to 6-11, which leaves bytes 12-15
  // zero.
  const __m128i low6 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  const __m128i high = _mm_set_epi32(-1, -1, 0, 0);
  return _mm_or_si128(_mm_and_si128(q, low6), _mm_srli_si128(_mm_and_si128(q, high), 2));
}

// Colour terms of four chroma samples, each doubled: pixels 0-3 and 4-7 of an 8-pixel run.
struct ChromaTerms {
  // The lo members serve pixels 0-3 and the hi members pixels 4-7.
  __m128i r_lo, r_hi, g_lo, g_hi, b_lo, b_hi;
};

OVIX_SSE2_INLINE ChromaTerms Terms(const int32_t* cb, const int32_t* cr) {
  const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb));
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr));
  // Example: v = 100 gives (100 * 358) >> 8 = 139.
  const __m128i rv = _mm_srai_epi32(MulLo32(v, _mm_set1_epi16(358)), 8);
  const __m128i gv = _mm_srai_epi32(
      _mm_sub_epi32(_mm_setzero_si128(),
                    _mm_add_epi32(MulLo32(u, _mm_set1_epi16(88)), MulLo32(v, _mm_set1_epi16(182)))),
      8);
  const __m128i bv = _mm_srai_epi32(MulLo32(u, _mm_set1_epi16(453)), 8);
  ChromaTerms t;
  // Unpacking a register with itself doubles each lane into (rv0, rv0, rv1, rv1), so one chroma
  // sample serves two neighbouring pixels.
  t.r_lo = _mm_unpacklo_epi32(rv, rv);
  t.r_hi = _mm_unpackhi_epi32(rv, rv);
  t.g_lo = _mm_unpacklo_epi32(gv, gv);
  t.g_hi = _mm_unpackhi_epi32(gv, gv);
  t.b_lo = _mm_unpacklo_epi32(bv, bv);
  t.b_hi = _mm_unpackhi_epi32(bv, bv);
  return t;
}

// B, G and R of eight pixels as 16-bit values: luma y (two registers) plus the terms.
OVIX_SSE2_INLINE void Channels(const int32_t* y, const ChromaTerms& t, __m128i* b, __m128i* g,
                               __m128i* r) {
  // Eight luma values of one row; each sum with its term is shifted right 8 and packed to 16 bits
  // with signed saturation.
  const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 4));
  *b = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(y0, t.b_lo), 8),
                       _mm_srai_epi32(_mm_add_epi32(y1, t.b_hi), 8));
  *g = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(y0, t.g_lo), 8),
                       _mm_srai_epi32(_mm_add_epi32(y1, t.g_hi), 8));
  *r = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(y0, t.r_lo), 8),
                       _mm_srai_epi32(_mm_add_epi32(y1, t.r_hi), 8));
}

void ConvertSse2(const int32_t* y_left, const int32_t* y_right, const int32_t* cb,
                 const int32_t* cr, int vshift, uint8_t* out, ptrdiff_t stride) {
  // Gives each pixel a fourth, zero byte, which Compact then squeezes out.
  const __m128i zero = _mm_setzero_si128();
  ChromaTerms left{}, right{};
  for (int r = 0; r < 8; ++r) {
    // Rebuilds the terms only on rows that start a chroma row. With vshift 1, rows 0, 2, 4 and 6
    // read chroma rows 0-3 and the odd rows reuse them; with vshift 0, every row reads its own.
    // Row 0 always rebuilds, so the zeroed initial terms are never used.
    if ((r & ((1 << vshift) - 1)) == 0) {
      const int crow = 8 * (r >> vshift);
      // A chroma row holds eight samples: the first four go with y_left and the last four with
      // y_right.
      left = Terms(cb + crow, cr + crow);
      right = Terms(cb + crow + 4, cr + crow + 4);
    }
    __m128i b0, g0, r0, b1, g1, r1;
    // y_left and y_right are 8x8 row-major luma blocks, the left and right halves of a 16-pixel
    // output row.
    Channels(y_left + 8 * r, left, &b0, &g0, &r0);
    Channels(y_right + 8 * r, right, &b1, &g1, &r1);
    // Saturating packs clamp to 0..255; pixels 0..15 in order.
    const __m128i B = _mm_packus_epi16(b0, b1);
    const __m128i G = _mm_packus_epi16(g0, g1);
    const __m128i R = _mm_packus_epi16(r0, r1);
    // Pairs B with G and R with zero as 16-bit units; the 16-bit unpacks below then form B, G, R,
    // 0 for four pixels per register.
    const __m128i bg_lo = _mm_unpacklo_epi8(B, G), bg_hi = _mm_unpackhi_epi8(B, G);
    const __m128i r0_lo = _mm_unpacklo_epi8(R, zero), r0_hi = _mm_unpackhi_epi8(R, zero);
    const __m128i p0 = Compact(_mm_unpacklo_epi16(bg_lo, r0_lo));
    const __m128i p1 = Compact(_mm_unpackhi_epi16(bg_lo, r0_lo));
    const __m128i p2 = Compact(_mm_unpacklo_epi16(bg_hi, r0_hi));
    const __m128i p3 = Compact(_mm_unpackhi_epi16(bg_hi, r0_hi));
    // Each output row starts stride bytes after the one before it.
    __m128i* o = reinterpret_cast<__m128i*>(out + r * stride);
    // The three stores write 48 bytes. The first holds p0's 12 bytes and p1's first 4. The second
    // holds p1's last 8 and p2's first 8. The third holds p2's last 4 and p3's 12.
    _mm_storeu_si128(o, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
    _mm_storeu_si128(o + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
    _mm_storeu_si128(o + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
  }
}

// Both transform slots point at TransformSse2, and the fourth slot is null.
const Kernels kSse2Kernels = {TransformSse2, TransformSse2, ConvertSse2, nullptr};

}  // namespace

// Returns the same static table on every call.
const Kernels* Sse2Kernels() {
  return &kSse2Kernels;
}

}  // namespace ovix::jpeg

#else

namespace ovix::jpeg {
// When built without SSE2 there is no table, so callers get null and must use other kernels.
const Kernels* Sse2Kernels() {
  return nullptr;
}
}  // namespace ovix::jpeg

#endif
