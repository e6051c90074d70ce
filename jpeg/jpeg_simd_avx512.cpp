// AVX-512 block arithmetic: two blocks side by side in each register (a block row of 32-bit
// lanes in each 256-bit half), and whole units from coefficients to pixels without their samples
// leaving the registers. Built with AVX-512 F, VL, BW and VBMI; the decoder calls it only when
// the processor has them. Everything here stays file-local so that no AVX-512 code can stand in
// for a function of the baseline build.
#include "jpeg/jpeg_kernels.h"

#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX512BW__) && \
    defined(__AVX512VBMI__)
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics pass a deliberately undefined register to their masked builtins,
// which -Wuninitialized reports (clang has no -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace ovix::jpeg {
namespace {

#define OVIX_AVX512_INLINE static inline __attribute__((always_inline))

// Eight registers of two blocks: [row i of A | row i of B], or after a transpose, columns.
// Named members (not an array) keep the compiler from taking them through memory.
struct Pair8 {
  __m512i x0, x1, x2, x3, x4, x5, x6, x7;
};

struct Constants {
  __m512i k1, k2, k3, k4;
};

// Hiding the values keeps the multiplications, which cost less than the shift-and-add chains
// the compiler would make of them.
OVIX_AVX512_INLINE Constants MakeConstants() {
  Constants c{_mm512_set1_epi32(668), _mm512_set1_epi32(276), _mm512_set1_epi32(194),
              _mm512_set1_epi32(362)};
  __asm__("" : "+v"(c.k1), "+v"(c.k2), "+v"(c.k3), "+v"(c.k4));
  return c;
}

// mul(K, v) = ((v >> 1) * K) >> 8, the product wrapping at 32 bits.
OVIX_AVX512_INLINE __m512i Mul(__m512i v, __m512i k) {
  return _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_srai_epi32(v, 1), k), 8);
}

// The one-dimensional transform, lane by lane: xk holds input k of sixteen transforms.
OVIX_AVX512_INLINE void Idct1D(Pair8& b, const Constants& c) {
  const __m512i z11 = _mm512_add_epi32(b.x1, b.x7);
  const __m512i z12 = _mm512_sub_epi32(b.x1, b.x7);
  const __m512i z13 = _mm512_add_epi32(b.x3, b.x5);
  const __m512i z10 = _mm512_sub_epi32(b.x5, b.x3);
  const __m512i t0 = Mul(_mm512_add_epi32(z12, z10), c.k3);
  const __m512i t1 = Mul(z12, c.k1);
  const __m512i t2 = Mul(_mm512_sub_epi32(z11, z13), c.k4);
  const __m512i t3 = Mul(z10, c.k2);
  const __m512i e14 = _mm512_add_epi32(t0, t3);
  const __m512i e20 = _mm512_sub_epi32(t1, t0);
  const __m512i s10 = _mm512_add_epi32(b.x0, b.x4);
  const __m512i s11 = _mm512_sub_epi32(b.x0, b.x4);
  const __m512i q = Mul(_mm512_sub_epi32(b.x2, b.x6), c.k4);
  const __m512i s13 = _mm512_add_epi32(_mm512_add_epi32(b.x2, b.x6), q);
  const __m512i a = _mm512_add_epi32(s13, s10);
  const __m512i bb = _mm512_add_epi32(s11, q);
  const __m512i cc = _mm512_add_epi32(e20, t2);
  const __m512i d = _mm512_sub_epi32(s11, q);
  const __m512i e = _mm512_sub_epi32(s10, s13);
  const __m512i f = _mm512_add_epi32(e14, t2);
  const __m512i g = _mm512_add_epi32(_mm512_add_epi32(e20, z11), z13);
  b.x0 = _mm512_add_epi32(g, a);
  b.x1 = _mm512_add_epi32(cc, bb);
  b.x2 = _mm512_add_epi32(f, d);
  b.x3 = _mm512_add_epi32(e14, e);
  b.x4 = _mm512_sub_epi32(e, e14);
  b.x5 = _mm512_sub_epi32(d, f);
  b.x6 = _mm512_sub_epi32(bb, cc);
  b.x7 = _mm512_sub_epi32(a, g);
}

// Transposes each block (each 256-bit half) on its own.
OVIX_AVX512_INLINE void Transpose(Pair8& b) {
  const __m512i t0 = _mm512_unpacklo_epi32(b.x0, b.x1);
  const __m512i t1 = _mm512_unpackhi_epi32(b.x0, b.x1);
  const __m512i t2 = _mm512_unpacklo_epi32(b.x2, b.x3);
  const __m512i t3 = _mm512_unpackhi_epi32(b.x2, b.x3);
  const __m512i t4 = _mm512_unpacklo_epi32(b.x4, b.x5);
  const __m512i t5 = _mm512_unpackhi_epi32(b.x4, b.x5);
  const __m512i t6 = _mm512_unpacklo_epi32(b.x6, b.x7);
  const __m512i t7 = _mm512_unpackhi_epi32(b.x6, b.x7);
  const __m512i u0 = _mm512_unpacklo_epi64(t0, t2);
  const __m512i u1 = _mm512_unpackhi_epi64(t0, t2);
  const __m512i u2 = _mm512_unpacklo_epi64(t1, t3);
  const __m512i u3 = _mm512_unpackhi_epi64(t1, t3);
  const __m512i u4 = _mm512_unpacklo_epi64(t4, t6);
  const __m512i u5 = _mm512_unpackhi_epi64(t4, t6);
  const __m512i u6 = _mm512_unpacklo_epi64(t5, t7);
  const __m512i u7 = _mm512_unpackhi_epi64(t5, t7);
  // 128-bit quarters: the first of u0 and u4 in each half, then the second.
  const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
  const __m512i second = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
  b.x0 = _mm512_permutex2var_epi64(u0, first, u4);
  b.x1 = _mm512_permutex2var_epi64(u1, first, u5);
  b.x2 = _mm512_permutex2var_epi64(u2, first, u6);
  b.x3 = _mm512_permutex2var_epi64(u3, first, u7);
  b.x4 = _mm512_permutex2var_epi64(u0, second, u4);
  b.x5 = _mm512_permutex2var_epi64(u1, second, u5);
  b.x6 = _mm512_permutex2var_epi64(u2, second, u6);
  b.x7 = _mm512_permutex2var_epi64(u3, second, u7);
}

// Row i of two blocks that share a quantisation table, dequantised in 16 bits, widened and
// prescaled.
OVIX_AVX512_INLINE __m512i LoadRow(const int16_t* a, const int16_t* b, const int16_t* quant,
                                   const Prescale& prescale, int i) {
  const __m256i c = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a) + i)),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b) + i), 1);
  const __m256i q =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quant) + i));
  const __m512i p = _mm512_broadcast_i64x4(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prescale.p32) + i));
  return _mm512_mullo_epi32(_mm512_cvtepi16_epi32(_mm256_mullo_epi16(c, q)), p);
}

// Samples of two blocks, [row r of A | row r of B] in xr. kCorner: only rows and columns 0..3
// may be nonzero, and only those rows are read and cleared; the zero rows drop out of the
// column pass and the zero columns out of the row pass. The level shift rides on input 0 of
// the second pass, so every output takes it exactly once.
template <bool kCorner>
OVIX_AVX512_INLINE Pair8 TransformPair(int16_t* a, int16_t* b, const int16_t* quant,
                                       const Prescale& prescale, int32_t level,
                                       const Constants& c) {
  const __m512i zero = _mm512_setzero_si512();
  Pair8 x;
  x.x0 = LoadRow(a, b, quant, prescale, 0);
  x.x1 = LoadRow(a, b, quant, prescale, 1);
  x.x2 = LoadRow(a, b, quant, prescale, 2);
  x.x3 = LoadRow(a, b, quant, prescale, 3);
  _mm512_storeu_si512(a, zero);
  _mm512_storeu_si512(b, zero);
  if (kCorner) {
    x.x4 = x.x5 = x.x6 = x.x7 = zero;
  } else {
    x.x4 = LoadRow(a, b, quant, prescale, 4);
    x.x5 = LoadRow(a, b, quant, prescale, 5);
    x.x6 = LoadRow(a, b, quant, prescale, 6);
    x.x7 = LoadRow(a, b, quant, prescale, 7);
    _mm512_storeu_si512(a + 32, zero);
    _mm512_storeu_si512(b + 32, zero);
  }
  Idct1D(x, c);  // columns: each lane is one column
  Transpose(x);
  if (kCorner) x.x4 = x.x5 = x.x6 = x.x7 = zero;
  x.x0 = _mm512_add_epi32(x.x0, _mm512_set1_epi32(level));
  Idct1D(x, c);  // rows
  Transpose(x);
  return x;
}

// A block with only a DC coefficient comes out as its prescaled DC value plus the level
// everywhere (all other terms of the transform vanish).
OVIX_AVX512_INLINE int32_t DcSample(int16_t* coef, const int16_t* quant, const Prescale& prescale,
                                    int32_t level) {
  const int16_t deq = static_cast<int16_t>(coef[0] * quant[0]);
  coef[0] = 0;
  return static_cast<int32_t>(static_cast<uint32_t>(deq * prescale.p16[0]) +
                              static_cast<uint32_t>(level));
}

// Two blocks by the larger of their shapes (the smaller shape's block gives the same results
// through the larger shape's arithmetic); both shapes go back to DC-only.
OVIX_AVX512_INLINE Pair8 TransformShaped(int16_t* a, int16_t* b, uint8_t* shape_a, uint8_t* shape_b,
                                         const int16_t* quant, const Prescale& prescale,
                                         int32_t level) {
  const uint8_t shape = *shape_a > *shape_b ? *shape_a : *shape_b;
  *shape_a = *shape_b = kShapeDcOnly;
  const Constants c = MakeConstants();
  if (shape == kShapeFull) return TransformPair<false>(a, b, quant, prescale, level, c);
  if (shape == kShapeCorner) return TransformPair<true>(a, b, quant, prescale, level, c);
  const __m512i v = _mm512_inserti64x4(_mm512_set1_epi32(DcSample(a, quant, prescale, level)),
                                       _mm256_set1_epi32(DcSample(b, quant, prescale, level)), 1);
  return Pair8{v, v, v, v, v, v, v, v};
}

// ---- Colour conversion ---------------------------------------------------------------------

// Colour terms of one chroma row for 16 pixels, each chroma sample doubled.
struct Terms {
  __m512i b, g, r;
};

// From [Cb row | Cr row] (without the 128 offset).
OVIX_AVX512_INLINE Terms ChromaTerms(__m512i c) {
  __m512i k_br = _mm512_inserti64x4(_mm512_set1_epi32(453), _mm256_set1_epi32(358), 1);
  __m512i k_g = _mm512_inserti64x4(_mm512_set1_epi32(-88), _mm256_set1_epi32(-182), 1);
  __asm__("" : "+v"(k_br), "+v"(k_g));  // keep the multiplications
  const __m512i br = _mm512_srai_epi32(_mm512_mullo_epi32(c, k_br), 8);
  // -88 Cb - 182 Cr: the two halves' products added.
  const __m512i gp = _mm512_mullo_epi32(c, k_g);
  const __m512i g = _mm512_srai_epi32(
      _mm512_add_epi32(gp, _mm512_shuffle_i64x2(gp, gp, _MM_SHUFFLE(1, 0, 3, 2))), 8);
  const __m512i dup_lo = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
  const __m512i dup_hi =
      _mm512_setr_epi32(8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
  return Terms{_mm512_permutexvar_epi32(dup_lo, br), _mm512_permutexvar_epi32(dup_lo, g),
               _mm512_permutexvar_epi32(dup_hi, br)};
}

// Where pixel p's channel c (B, G, R) of row n (0, 1) of a row pair sits after the packs
// below, as the high byte of a word: B and G words at 16 (p / 4) + 8 c + 2 (p % 4) in the
// row's own pack, R words of both rows in a shared pack (index 64 on), row 1 the upper 8 bytes
// of each 16.
struct Interleave {
  alignas(64) int8_t index[2][64];
};
constexpr Interleave MakeInterleave() {
  Interleave v{};
  for (int n = 0; n < 2; ++n) {
    for (int i = 0; i < 48; ++i) {
      const int p = i / 3, ch = i % 3;
      const int word = 16 * (p / 4) + 2 * (p % 4) + (ch == 2 ? 64 + 8 * n : 8 * ch);
      v.index[n][i] = static_cast<int8_t>(word + 1);
    }
  }
  return v;
}
constexpr Interleave kInterleave = MakeInterleave();
constexpr __mmask64 kRowBytes = (__mmask64{1} << 48) - 1;

struct RowIndex {
  __m512i first, second;
};
OVIX_AVX512_INLINE RowIndex LoadInterleave() {
  return RowIndex{_mm512_load_si512(kInterleave.index[0]), _mm512_load_si512(kInterleave.index[1])};
}

// Two rows of 16 pixels from their luma samples: 48 bytes of B, G, R triples each, the second
// row at out1. The unsigned packs clamp the 8.8 values to 0..65535, whose high bytes are the
// shifted values clamped to 0..255.
OVIX_AVX512_INLINE void StoreRows(__m512i y0, const Terms& t0, __m512i y1, const Terms& t1,
                                  const RowIndex& il, uint8_t* out0, uint8_t* out1) {
  const __m512i bg0 = _mm512_packus_epi32(_mm512_add_epi32(y0, t0.b), _mm512_add_epi32(y0, t0.g));
  const __m512i bg1 = _mm512_packus_epi32(_mm512_add_epi32(y1, t1.b), _mm512_add_epi32(y1, t1.g));
  const __m512i rr = _mm512_packus_epi32(_mm512_add_epi32(y0, t0.r), _mm512_add_epi32(y1, t1.r));
  _mm512_mask_storeu_epi8(out0, kRowBytes, _mm512_permutex2var_epi8(bg0, il.first, rr));
  _mm512_mask_storeu_epi8(out1, kRowBytes, _mm512_permutex2var_epi8(bg1, il.second, rr));
}

// Eight pixel rows from a luma pair; pixel row r takes chroma row r >> 1 counted from
// chroma rows c0..c3.
OVIX_AVX512_INLINE void StoreHalved(const Pair8& y, __m512i c0, __m512i c1, __m512i c2, __m512i c3,
                                    uint8_t* out, ptrdiff_t stride) {
  const RowIndex il = LoadInterleave();
  Terms t = ChromaTerms(c0);
  StoreRows(y.x0, t, y.x1, t, il, out, out + stride);
  t = ChromaTerms(c1);
  StoreRows(y.x2, t, y.x3, t, il, out + 2 * stride, out + 3 * stride);
  t = ChromaTerms(c2);
  StoreRows(y.x4, t, y.x5, t, il, out + 4 * stride, out + 5 * stride);
  t = ChromaTerms(c3);
  StoreRows(y.x6, t, y.x7, t, il, out + 6 * stride, out + 7 * stride);
}

// Eight pixel rows from a luma pair, pixel row r taking chroma row r.
OVIX_AVX512_INLINE void StoreFull(const Pair8& y, const Pair8& c, uint8_t* out, ptrdiff_t stride) {
  const RowIndex il = LoadInterleave();
  StoreRows(y.x0, ChromaTerms(c.x0), y.x1, ChromaTerms(c.x1), il, out, out + stride);
  StoreRows(y.x2, ChromaTerms(c.x2), y.x3, ChromaTerms(c.x3), il, out + 2 * stride,
            out + 3 * stride);
  StoreRows(y.x4, ChromaTerms(c.x4), y.x5, ChromaTerms(c.x5), il, out + 4 * stride,
            out + 5 * stride);
  StoreRows(y.x6, ChromaTerms(c.x6), y.x7, ChromaTerms(c.x7), il, out + 6 * stride,
            out + 7 * stride);
}

// ---- Kernels -------------------------------------------------------------------------------

void UnitAvx512(int16_t* coef, uint8_t* shape, bool layout420, const int16_t* quant_luma,
                const int16_t* quant_chroma, const Prescale& prescale, uint8_t* out,
                ptrdiff_t stride) {
  constexpr int32_t kLumaLevel = 32768;  // 128 x 256
  const auto block = [coef](int b) { return coef + b * kCoefStride; };
  // Chroma leaves the transform without the level shift, which the conversion takes off.
  const Pair8 c =
      TransformShaped(block(kCb), block(kCr), &shape[kCb], &shape[kCr], quant_chroma, prescale, 0);
  const Pair8 top =
      TransformShaped(block(0), block(1), &shape[0], &shape[1], quant_luma, prescale, kLumaLevel);
  if (!layout420) {
    StoreFull(top, c, out, stride);
    return;
  }
  StoreHalved(top, c.x0, c.x1, c.x2, c.x3, out, stride);
  const Pair8 bottom =
      TransformShaped(block(2), block(3), &shape[2], &shape[3], quant_luma, prescale, kLumaLevel);
  StoreHalved(bottom, c.x4, c.x5, c.x6, c.x7, out + 8 * stride, stride);
}

// One block alone: the pair transform with the block in both halves, the first half stored.
template <bool kCorner>
void TransformOne(int16_t* coef, const int16_t* quant, const Prescale& prescale, int32_t* out,
                  int32_t level) {
  const Pair8 x = TransformPair<kCorner>(coef, coef, quant, prescale, level, MakeConstants());
  __m256i* o = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(o + 0, _mm512_castsi512_si256(x.x0));
  _mm256_storeu_si256(o + 1, _mm512_castsi512_si256(x.x1));
  _mm256_storeu_si256(o + 2, _mm512_castsi512_si256(x.x2));
  _mm256_storeu_si256(o + 3, _mm512_castsi512_si256(x.x3));
  _mm256_storeu_si256(o + 4, _mm512_castsi512_si256(x.x4));
  _mm256_storeu_si256(o + 5, _mm512_castsi512_si256(x.x5));
  _mm256_storeu_si256(o + 6, _mm512_castsi512_si256(x.x6));
  _mm256_storeu_si256(o + 7, _mm512_castsi512_si256(x.x7));
}

OVIX_AVX512_INLINE __m512i LoadSide(const int32_t* left, const int32_t* right) {
  return _mm512_inserti64x4(
      _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(left))),
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right)), 1);
}

void ConvertAvx512(const int32_t* y_left, const int32_t* y_right, const int32_t* cb,
                   const int32_t* cr, int vshift, uint8_t* out, ptrdiff_t stride) {
  const RowIndex il = LoadInterleave();
  const auto chroma = [&](int r) {
    const int row = 8 * (r >> vshift);
    return ChromaTerms(LoadSide(cb + row, cr + row));
  };
  for (int r = 0; r < 8; r += 2) {
    StoreRows(LoadSide(y_left + 8 * r, y_right + 8 * r), chroma(r),
              LoadSide(y_left + 8 * r + 8, y_right + 8 * r + 8), chroma(r + 1), il,
              out + r * stride, out + (r + 1) * stride);
  }
}

const Kernels kAvx512Kernels = {TransformOne<false>, TransformOne<true>, ConvertAvx512, UnitAvx512};

}  // namespace

const Kernels* Avx512Kernels() {
  return &kAvx512Kernels;
}

}  // namespace ovix::jpeg

#pragma GCC diagnostic pop

#else

namespace ovix::jpeg {
const Kernels* Avx512Kernels() {
  return nullptr;
}
}  // namespace ovix::jpeg

#endif
