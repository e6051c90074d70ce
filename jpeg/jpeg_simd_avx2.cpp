// AVX2 block arithmetic: one block row of 32-bit lanes per register. Built with -mavx2; the
// decoder calls it only when the processor has AVX2. Everything here stays file-local so that
// no AVX2 code can stand in for a function of the baseline build.
#include "jpeg/jpeg_kernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace ovix::jpeg {
namespace {

#define OVIX_AVX2_INLINE static inline __attribute__((always_inline))

// Eight registers of a block: rows, or after a transpose, columns. Named members (not an
// array) keep the compiler from taking them through memory.
struct Block8 {
  __m256i x0, x1, x2, x3, x4, x5, x6, x7;
};

// The IDCT constants, each in every lane.
struct Constants {
  __m256i k1, k2, k3, k4;
};

// The compiler would turn the multiplications by constants into shift-and-add chains, which
// cost more than one multiplication on the processors with AVX2; hiding the values keeps the
// multiplications.
OVIX_AVX2_INLINE Constants MakeConstants() {
  Constants c{_mm256_set1_epi32(668), _mm256_set1_epi32(276), _mm256_set1_epi32(194),
              _mm256_set1_epi32(362)};
  __asm__("" : "+x"(c.k1), "+x"(c.k2), "+x"(c.k3), "+x"(c.k4));
  return c;
}

// mul(K, v) = ((v >> 1) * K) >> 8, the product wrapping at 32 bits.
OVIX_AVX2_INLINE __m256i Mul(__m256i v, __m256i k) {
  return _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(v, 1), k), 8);
}

// The one-dimensional transform, lane by lane: xk holds input k of eight transforms.
OVIX_AVX2_INLINE void Idct1D(Block8& b, const Constants& c) {
  const __m256i z11 = _mm256_add_epi32(b.x1, b.x7);
  const __m256i z12 = _mm256_sub_epi32(b.x1, b.x7);
  const __m256i z13 = _mm256_add_epi32(b.x3, b.x5);
  const __m256i z10 = _mm256_sub_epi32(b.x5, b.x3);
  const __m256i t0 = Mul(_mm256_add_epi32(z12, z10), c.k3);
  const __m256i t1 = Mul(z12, c.k1);
  const __m256i t2 = Mul(_mm256_sub_epi32(z11, z13), c.k4);
  const __m256i t3 = Mul(z10, c.k2);
  const __m256i e14 = _mm256_add_epi32(t0, t3);
  const __m256i e20 = _mm256_sub_epi32(t1, t0);
  const __m256i s10 = _mm256_add_epi32(b.x0, b.x4);
  const __m256i s11 = _mm256_sub_epi32(b.x0, b.x4);
  const __m256i q = Mul(_mm256_sub_epi32(b.x2, b.x6), c.k4);
  const __m256i s13 = _mm256_add_epi32(_mm256_add_epi32(b.x2, b.x6), q);
  const __m256i a = _mm256_add_epi32(s13, s10);
  const __m256i bb = _mm256_add_epi32(s11, q);
  const __m256i cc = _mm256_add_epi32(e20, t2);
  const __m256i d = _mm256_sub_epi32(s11, q);
  const __m256i e = _mm256_sub_epi32(s10, s13);
  const __m256i f = _mm256_add_epi32(e14, t2);
  const __m256i g = _mm256_add_epi32(_mm256_add_epi32(e20, z11), z13);
  b.x0 = _mm256_add_epi32(g, a);
  b.x1 = _mm256_add_epi32(cc, bb);
  b.x2 = _mm256_add_epi32(f, d);
  b.x3 = _mm256_add_epi32(e14, e);
  b.x4 = _mm256_sub_epi32(e, e14);
  b.x5 = _mm256_sub_epi32(d, f);
  b.x6 = _mm256_sub_epi32(bb, cc);
  b.x7 = _mm256_sub_epi32(a, g);
}

OVIX_AVX2_INLINE void Transpose8x8(Block8& b) {
  const __m256i t0 = _mm256_unpacklo_epi32(b.x0, b.x1);
  const __m256i t1 = _mm256_unpackhi_epi32(b.x0, b.x1);
  const __m256i t2 = _mm256_unpacklo_epi32(b.x2, b.x3);
  const __m256i t3 = _mm256_unpackhi_epi32(b.x2, b.x3);
  const __m256i t4 = _mm256_unpacklo_epi32(b.x4, b.x5);
  const __m256i t5 = _mm256_unpackhi_epi32(b.x4, b.x5);
  const __m256i t6 = _mm256_unpacklo_epi32(b.x6, b.x7);
  const __m256i t7 = _mm256_unpackhi_epi32(b.x6, b.x7);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  b.x0 = _mm256_permute2x128_si256(u0, u4, 0x20);
  b.x1 = _mm256_permute2x128_si256(u1, u5, 0x20);
  b.x2 = _mm256_permute2x128_si256(u2, u6, 0x20);
  b.x3 = _mm256_permute2x128_si256(u3, u7, 0x20);
  b.x4 = _mm256_permute2x128_si256(u0, u4, 0x31);
  b.x5 = _mm256_permute2x128_si256(u1, u5, 0x31);
  b.x6 = _mm256_permute2x128_si256(u2, u6, 0x31);
  b.x7 = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Row i of the prescaled block: the 16-bit dequantised values, widened, times P. Clears the
// coefficients read.
OVIX_AVX2_INLINE __m256i LoadRow(int16_t* coef, const int16_t* quant, const Prescale& prescale,
                                 int i) {
  __m128i* c = reinterpret_cast<__m128i*>(coef) + i;
  const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant) + i);
  const __m128i deq = _mm_mullo_epi16(_mm_loadu_si128(c), q);
  _mm_storeu_si128(c, _mm_setzero_si128());
  const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prescale.p32) + i);
  return _mm256_mullo_epi32(_mm256_cvtepi16_epi32(deq), p);
}

// The second pass and the store. The level shift rides on input 0 of the second pass: every
// output takes it exactly once.
OVIX_AVX2_INLINE void Finish(Block8& b, const Constants& c, int32_t level, int32_t* out) {
  b.x0 = _mm256_add_epi32(b.x0, _mm256_set1_epi32(level));
  Idct1D(b, c);  // rows
  Transpose8x8(b);
  __m256i* o = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(o + 0, b.x0);
  _mm256_storeu_si256(o + 1, b.x1);
  _mm256_storeu_si256(o + 2, b.x2);
  _mm256_storeu_si256(o + 3, b.x3);
  _mm256_storeu_si256(o + 4, b.x4);
  _mm256_storeu_si256(o + 5, b.x5);
  _mm256_storeu_si256(o + 6, b.x6);
  _mm256_storeu_si256(o + 7, b.x7);
}

void TransformAvx2(int16_t* coef, const int16_t* quant, const Prescale& prescale, int32_t* out,
                   int32_t level) {
  const Constants c = MakeConstants();
  Block8 b;
  b.x0 = LoadRow(coef, quant, prescale, 0);
  b.x1 = LoadRow(coef, quant, prescale, 1);
  b.x2 = LoadRow(coef, quant, prescale, 2);
  b.x3 = LoadRow(coef, quant, prescale, 3);
  b.x4 = LoadRow(coef, quant, prescale, 4);
  b.x5 = LoadRow(coef, quant, prescale, 5);
  b.x6 = LoadRow(coef, quant, prescale, 6);
  b.x7 = LoadRow(coef, quant, prescale, 7);
  Idct1D(b, c);  // columns: each lane is one column
  Transpose8x8(b);
  Finish(b, c, level, out);
}

// A block whose coefficients all lie in rows and columns 0..3: the zero rows drop out of the
// column pass, and the zero columns (lanes 4..7 after it) out of the transpose and the row pass.
// The same operations on the same nonzero values: the same results as TransformAvx2.
void TransformCornerAvx2(int16_t* coef, const int16_t* quant, const Prescale& prescale,
                         int32_t* out, int32_t level) {
  const Constants c = MakeConstants();
  const __m256i zero = _mm256_setzero_si256();
  Block8 b;
  b.x0 = LoadRow(coef, quant, prescale, 0);
  b.x1 = LoadRow(coef, quant, prescale, 1);
  b.x2 = LoadRow(coef, quant, prescale, 2);
  b.x3 = LoadRow(coef, quant, prescale, 3);
  b.x4 = b.x5 = b.x6 = b.x7 = zero;
  Idct1D(b, c);
  // Columns 0..3 of rows 0..7: pair row i with row i + 4 in one register, then a 4 x 4
  // transpose in each half gives column u as rows 0..3 | rows 4..7.
  const __m256i m0 = _mm256_inserti128_si256(b.x0, _mm256_castsi256_si128(b.x4), 1);
  const __m256i m1 = _mm256_inserti128_si256(b.x1, _mm256_castsi256_si128(b.x5), 1);
  const __m256i m2 = _mm256_inserti128_si256(b.x2, _mm256_castsi256_si128(b.x6), 1);
  const __m256i m3 = _mm256_inserti128_si256(b.x3, _mm256_castsi256_si128(b.x7), 1);
  const __m256i t0 = _mm256_unpacklo_epi32(m0, m1);
  const __m256i t1 = _mm256_unpackhi_epi32(m0, m1);
  const __m256i t2 = _mm256_unpacklo_epi32(m2, m3);
  const __m256i t3 = _mm256_unpackhi_epi32(m2, m3);
  b.x0 = _mm256_unpacklo_epi64(t0, t2);
  b.x1 = _mm256_unpackhi_epi64(t0, t2);
  b.x2 = _mm256_unpacklo_epi64(t1, t3);
  b.x3 = _mm256_unpackhi_epi64(t1, t3);
  b.x4 = b.x5 = b.x6 = b.x7 = zero;
  Finish(b, c, level, out);
}

// Byte masks that interleave B, G and R (each 16 bytes in the order the packs leave them:
// pixels 0-3, 8-11, 4-7, 12-15) into 48 bytes of B, G, R triples.
struct InterleaveMasks {
  alignas(16) int8_t m[3][3][16];  // [output chunk][source B/G/R][byte]
};
constexpr InterleaveMasks MakeMasks() {
  InterleaveMasks masks{};
  const int order[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};
  int pos[16] = {};
  for (int i = 0; i < 16; ++i) pos[order[i]] = i;
  for (int j = 0; j < 3; ++j) {
    for (int src = 0; src < 3; ++src) {
      for (int t = 0; t < 16; ++t) {
        const int i = 16 * j + t;
        masks.m[j][src][t] = static_cast<int8_t>(i % 3 == src ? pos[i / 3] : -128);
      }
    }
  }
  return masks;
}
constexpr InterleaveMasks kMasks = MakeMasks();

// The mask for output chunk j from source src, in both 128-bit lanes.
OVIX_AVX2_INLINE __m256i Mask(int j, int src) {
  return _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.m[j][src])));
}

// Colour terms of one chroma row, doubled: pixels 0-7 (lo) and 8-15 (hi).
struct Terms {
  __m256i r_lo, r_hi, g_lo, g_hi, b_lo, b_hi;
};

OVIX_AVX2_INLINE Terms ChromaTerms(const int32_t* cb, const int32_t* cr) {
  const __m256i dup_lo = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256i dup_hi = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  __m256i c358 = _mm256_set1_epi32(358), c453 = _mm256_set1_epi32(453);
  __m256i c88 = _mm256_set1_epi32(-88), c182 = _mm256_set1_epi32(-182);
  __asm__("" : "+x"(c358), "+x"(c453), "+x"(c88), "+x"(c182));  // keep the multiplications
  const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb));
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr));
  const __m256i ra = _mm256_srai_epi32(_mm256_mullo_epi32(v, c358), 8);
  const __m256i ga = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(u, c88), _mm256_mullo_epi32(v, c182)), 8);
  const __m256i ba = _mm256_srai_epi32(_mm256_mullo_epi32(u, c453), 8);
  Terms t;
  t.r_lo = _mm256_permutevar8x32_epi32(ra, dup_lo);
  t.r_hi = _mm256_permutevar8x32_epi32(ra, dup_hi);
  t.g_lo = _mm256_permutevar8x32_epi32(ga, dup_lo);
  t.g_hi = _mm256_permutevar8x32_epi32(ga, dup_hi);
  t.b_lo = _mm256_permutevar8x32_epi32(ba, dup_lo);
  t.b_hi = _mm256_permutevar8x32_epi32(ba, dup_hi);
  return t;
}

// One channel of a 16-pixel row as 16-bit values (saturated), pixels 0-3, 8-11 | 4-7, 12-15.
OVIX_AVX2_INLINE __m256i Channel(__m256i yl, __m256i yr, __m256i lo, __m256i hi) {
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(yl, lo), 8),
                            _mm256_srai_epi32(_mm256_add_epi32(yr, hi), 8));
}

// Two rows at a time: each register holds the first row in its low lane and the second in its
// high lane, so one byte shuffle serves both.
void ConvertAvx2(const int32_t* y_left, const int32_t* y_right, const int32_t* cb,
                 const int32_t* cr, int vshift, uint8_t* out, ptrdiff_t stride) {
  const __m256i m00 = Mask(0, 0), m01 = Mask(0, 1), m02 = Mask(0, 2);
  const __m256i m10 = Mask(1, 0), m11 = Mask(1, 1), m12 = Mask(1, 2);
  const __m256i m20 = Mask(2, 0), m21 = Mask(2, 1), m22 = Mask(2, 2);
  for (int r = 0; r < 8; r += 2) {
    const Terms t0 = ChromaTerms(cb + 8 * (r >> vshift), cr + 8 * (r >> vshift));
    const Terms t1 = vshift == 0 ? ChromaTerms(cb + 8 * (r + 1), cr + 8 * (r + 1)) : t0;
    const __m256i yl0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y_left + 8 * r));
    const __m256i yr0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y_right + 8 * r));
    const __m256i yl1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y_left + 8 * r + 8));
    const __m256i yr1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y_right + 8 * r + 8));
    // Saturating packs clamp to 0..255. Quadwords: row 0 (0-3,8-11), row 1 (0-3,8-11),
    // row 0 (4-7,12-15), row 1 (4-7,12-15); the permutation puts each row in one lane.
    const __m256i B =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(Channel(yl0, yr0, t0.b_lo, t0.b_hi),
                                                     Channel(yl1, yr1, t1.b_lo, t1.b_hi)),
                                 0xD8);
    const __m256i G =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(Channel(yl0, yr0, t0.g_lo, t0.g_hi),
                                                     Channel(yl1, yr1, t1.g_lo, t1.g_hi)),
                                 0xD8);
    const __m256i R =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(Channel(yl0, yr0, t0.r_lo, t0.r_hi),
                                                     Channel(yl1, yr1, t1.r_lo, t1.r_hi)),
                                 0xD8);
    const __m256i o0 =
        _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(B, m00), _mm256_shuffle_epi8(G, m01)),
                        _mm256_shuffle_epi8(R, m02));
    const __m256i o1 =
        _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(B, m10), _mm256_shuffle_epi8(G, m11)),
                        _mm256_shuffle_epi8(R, m12));
    const __m256i o2 =
        _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(B, m20), _mm256_shuffle_epi8(G, m21)),
                        _mm256_shuffle_epi8(R, m22));
    __m128i* p0 = reinterpret_cast<__m128i*>(out + r * stride);
    __m128i* p1 = reinterpret_cast<__m128i*>(out + (r + 1) * stride);
    _mm_storeu_si128(p0, _mm256_castsi256_si128(o0));
    _mm_storeu_si128(p0 + 1, _mm256_castsi256_si128(o1));
    _mm_storeu_si128(p0 + 2, _mm256_castsi256_si128(o2));
    _mm_storeu_si128(p1, _mm256_extracti128_si256(o0, 1));
    _mm_storeu_si128(p1 + 1, _mm256_extracti128_si256(o1, 1));
    _mm_storeu_si128(p1 + 2, _mm256_extracti128_si256(o2, 1));
  }
}

const Kernels kAvx2Kernels = {TransformAvx2, TransformCornerAvx2, ConvertAvx2, nullptr};

}  // namespace

const Kernels* Avx2Kernels() {
  return &kAvx2Kernels;
}

}  // namespace ovix::jpeg

#else

namespace ovix::jpeg {
const Kernels* Avx2Kernels() {
  return nullptr;
}
}  // namespace ovix::jpeg

#endif
