// AVX2 arithmetic of the encoder. Only the functions marked for AVX2 use it, and they run only
// when the processor has it; the rest of the file is baseline code. Every operation is the one
// the portable kernels do, in the same order and precision (no fused multiply-add), so the
// bytes are the same; the quantisation multiplies where that provably rounds the same way.
#include "jpeg/jpeg_encoder_kernels.h"

#include "jpeg/jpeg_encoder_coding.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define OVIX_AVX2 __attribute__((target("avx2")))
#define OVIX_AVX2_INLINE static inline __attribute__((target("avx2"), always_inline))

namespace ovix::jpeg {
namespace {

// Rounded half away from zero, as a float, for the converted values of 8-bit pixels only: Y is
// at least 0, Cb at least 128 - 0.499 * 255 and Cr at least 128 - 0.5 * 255, so a value is never
// negative and half away from zero is adding 0.5. Nor does one round above 255 except Cr, at
// most 128 + 0.5 * 255, which is limited to 255 (every colour is checked against the portable
// conversion).
OVIX_AVX2_INLINE __m256 RoundSample(__m256 v) {
  return _mm256_round_ps(_mm256_add_ps(v, _mm256_set1_ps(0.5f)),
                         _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// Shuffle masks that gather one channel of 16 pixels (B: offset 0, G: 1, R: 2) from each of the
// three 16-byte parts of 48 bytes; -1 leaves a zero.
struct ChannelMasks {
  alignas(16) int8_t part[3][3][16];  // [channel][part]
};
constexpr ChannelMasks MakeChannelMasks() {
  ChannelMasks m{};
  for (int ch = 0; ch < 3; ++ch) {
    for (int part = 0; part < 3; ++part) {
      for (int i = 0; i < 16; ++i) {
        const int at = 3 * i + ch - 16 * part;
        m.part[ch][part][i] = static_cast<int8_t>(at >= 0 && at < 16 ? at : -1);
      }
    }
  }
  return m;
}
constexpr ChannelMasks kChannelMasks = MakeChannelMasks();

OVIX_AVX2_INLINE __m128i Channel(__m128i a, __m128i b, __m128i c, int ch) {
  const auto mask = [&](int part) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kChannelMasks.part[ch][part]));
  };
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, mask(0)), _mm_shuffle_epi8(b, mask(1))),
                      _mm_shuffle_epi8(c, mask(2)));
}

OVIX_AVX2_INLINE __m256 Low8(__m128i bytes) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
}
OVIX_AVX2_INLINE __m256 High8(__m128i bytes) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8)));
}

// (left + right) * 0.5 of the pixel pairs of 16 samples, in pixel order.
OVIX_AVX2_INLINE __m256 HalvePairs(__m256 lo, __m256 hi) {
  const __m256 sums = _mm256_hadd_ps(lo, hi);  // pairs of lo 0-3, hi 0-3, lo 4-7, hi 4-7
  const __m256 ordered =
      _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(sums), _MM_SHUFFLE(3, 1, 2, 0)));
  return _mm256_mul_ps(ordered, _mm256_set1_ps(0.5f));
}

OVIX_AVX2 void ConvertAvx2(const uint8_t* top, ptrdiff_t stride, McuSamples* mcu) {
  const __m256 kYb = _mm256_set1_ps(0.114f), kYg = _mm256_set1_ps(0.587f),
               kYr = _mm256_set1_ps(0.299f);
  const __m256 kUb = _mm256_set1_ps(0.499f), kUg = _mm256_set1_ps(0.331f),
               kUr = _mm256_set1_ps(0.168f);
  const __m256 kVr = _mm256_set1_ps(0.5f), kVg = _mm256_set1_ps(0.419f),
               kVb = _mm256_set1_ps(0.081f);
  const __m256 k128 = _mm256_set1_ps(128.0f);
  for (int r = 0; r < 8; ++r) {
    const uint8_t* p = top + r * stride;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i bb = Channel(a, b, c, 0), gg = Channel(a, b, c, 1), rr = Channel(a, b, c, 2);
    __m256 cb[2], cr[2];
#pragma GCC unroll 8
    for (int h = 0; h < 2; ++h) {
      const __m256 fb = h == 0 ? Low8(bb) : High8(bb);
      const __m256 fg = h == 0 ? Low8(gg) : High8(gg);
      const __m256 fr = h == 0 ? Low8(rr) : High8(rr);
      const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kYb, fb), _mm256_mul_ps(kYg, fg)),
                                     _mm256_mul_ps(kYr, fr));
      const __m256 u =
          _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(kUb, fb), _mm256_mul_ps(kUg, fg)),
                                      _mm256_mul_ps(kUr, fr)),
                        k128);
      const __m256 v =
          _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(kVr, fr), _mm256_mul_ps(kVg, fg)),
                                      _mm256_mul_ps(kVb, fb)),
                        k128);
      _mm256_store_ps((h == 0 ? mcu->y_left : mcu->y_right) + r * 8, RoundSample(y));
      cb[h] = RoundSample(u);
      cr[h] = _mm256_min_ps(RoundSample(v), _mm256_set1_ps(255.0f));
    }
    _mm256_store_ps(mcu->cb + r * 8, HalvePairs(cb[0], cb[1]));
    _mm256_store_ps(mcu->cr + r * 8, HalvePairs(cr[0], cr[1]));
  }
}

// Four rows of four doubles to four columns.
OVIX_AVX2_INLINE void Transpose4(__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3) {
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  r0 = _mm256_permute2f128_pd(t0, t2, 0x20);
  r1 = _mm256_permute2f128_pd(t1, t3, 0x20);
  r2 = _mm256_permute2f128_pd(t0, t2, 0x31);
  r3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// An 8 x 8 block of doubles: lo[i] holds elements 0..3 of line i, hi[i] elements 4..7. The
// loops over its lines are unrolled (pragmas below) so that it lives in registers rather than
// in an array on the stack.
struct Block {
  __m256d lo[8], hi[8];
};

// Lines become columns: the four 4 x 4 tiles transposed, the off-diagonal ones swapped.
OVIX_AVX2_INLINE void Transpose(Block& b) {
  Transpose4(b.lo[0], b.lo[1], b.lo[2], b.lo[3]);
  Transpose4(b.hi[4], b.hi[5], b.hi[6], b.hi[7]);
  Transpose4(b.hi[0], b.hi[1], b.hi[2], b.hi[3]);
  Transpose4(b.lo[4], b.lo[5], b.lo[6], b.lo[7]);
#pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    const __m256d t = b.hi[i];
    b.hi[i] = b.lo[4 + i];
    b.lo[4 + i] = t;
  }
}

// The one-dimensional transform along the lines, element by element: for elements 0..3 and
// 4..7 of every line at once.
OVIX_AVX2_INLINE void TransformLines(Block& b) {
  const __m256d c4 = _mm256_set1_pd(kAanC4), c6 = _mm256_set1_pd(kAanC6),
                c2mc6 = _mm256_set1_pd(kAanC2mC6), c2pc6 = _mm256_set1_pd(kAanC2pC6);
  Aan1D(b.lo[0], b.lo[1], b.lo[2], b.lo[3], b.lo[4], b.lo[5], b.lo[6], b.lo[7], c4, c6, c2mc6,
        c2pc6);
  Aan1D(b.hi[0], b.hi[1], b.hi[2], b.hi[3], b.hi[4], b.hi[5], b.hi[6], b.hi[7], c4, c6, c2mc6,
        c2pc6);
}

// Row u of the quantised block the way the portable transform gets it: the descale division in
// double precision rounded to single, the division by the table entry in single precision, then
// half away from zero.
OVIX_AVX2_INLINE __m256i QuantiseRowExactly(const Block& b, int u, const EncoderQuant& quant) {
  const __m128 lo = _mm256_cvtpd_ps(_mm256_div_pd(b.lo[u], _mm256_loadu_pd(&kDctDivisors[u * 8])));
  const __m128 hi =
      _mm256_cvtpd_ps(_mm256_div_pd(b.hi[u], _mm256_loadu_pd(&kDctDivisors[u * 8 + 4])));
  const __m256 f = _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
  const __m256 x = _mm256_div_ps(f, _mm256_load_ps(quant.divisor + u * 8));
  // The sign of the coefficient picks the direction (the quotient has the same sign).
  const __m256 h = _mm256_or_ps(_mm256_and_ps(f, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(0.5f));
  return _mm256_cvttps_epi32(_mm256_add_ps(x, h));
}

// Four coefficients of a row by one multiplication: v = d * scale, within 2^-51 of the exact
// quotient x = d / (descale * divisor). The portable result is x carried through three roundings
// to single precision, each within 2^-24 relative, and truncated after adding a half: it lies
// within (|x| + 1) 2^-22 of x + 1/2 (signed). Where v is further than (|v| + 1) 2^-20 from the
// nearest half, both land on the integer nearest to v. Lanes closer than that are marked in
// *near.
//
// Lanes set in `sums` (columns 0 and 4 of rows 0 and 4) are made of sums alone: d is a whole
// multiple of 1/2 below 2^13, the descale division gives d / 8 exactly in single precision (the
// divisor is 8 within 2^-50), and the quotient by the table entry q is a multiple of 1/(16 q).
// It is a half exactly, which every step keeps and the portable rounding takes away from zero,
// or at least 1/(16 q) from one, far beyond the roundings. So these lanes are pushed 2^-20 away
// from zero before rounding to nearest, and never marked.
OVIX_AVX2_INLINE __m128i QuantiseQuarter(__m256d d, const double* scale, __m256d* near,
                                         __m256d sums = _mm256_setzero_pd()) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d v = _mm256_mul_pd(d, _mm256_load_pd(scale));
  v = _mm256_add_pd(
      v, _mm256_or_pd(_mm256_and_pd(v, sign), _mm256_and_pd(sums, _mm256_set1_pd(0x1p-20))));
  const __m256d n = _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256d distance = _mm256_andnot_pd(sign, _mm256_sub_pd(v, n));
  const __m256d margin = _mm256_mul_pd(
      _mm256_add_pd(_mm256_andnot_pd(sign, v), _mm256_set1_pd(1.0)), _mm256_set1_pd(0x1p-20));
  const __m256d limit = _mm256_sub_pd(_mm256_set1_pd(0.5), margin);
  *near = _mm256_or_pd(*near, _mm256_andnot_pd(sums, _mm256_cmp_pd(distance, limit, _CMP_GE_OQ)));
  return _mm256_cvtpd_epi32(n);
}

OVIX_AVX2 void TransformAvx2(const float* samples, const EncoderQuant& quant,
                             int16_t* coefficients) {
  Block b;
  const __m256d k128 = _mm256_set1_pd(128.0);
  // Loaded as columns, so that the first pass (along each row) runs across registers.
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    b.lo[r] = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(samples + r * 8)), k128);
    b.hi[r] = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(samples + r * 8 + 4)), k128);
  }
  Transpose(b);
  TransformLines(b);  // rows
  Transpose(b);
  TransformLines(b);  // columns
  __m256i q[8];
  // Element 0 of each half of rows 0 and 4 is a sum alone.
  const __m256d sums = _mm256_castsi256_pd(_mm256_setr_epi64x(-1, 0, 0, 0));
  __m256d near = _mm256_setzero_pd();
#pragma GCC unroll 8
  for (int u = 0; u < 8; ++u) {
    const __m256d s = u % 4 == 0 ? sums : _mm256_setzero_pd();
    const __m128i lo = QuantiseQuarter(b.lo[u], quant.scale + u * 8, &near, s);
    const __m128i hi = QuantiseQuarter(b.hi[u], quant.scale + u * 8 + 4, &near, s);
    q[u] = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  if (_mm256_movemask_pd(near) != 0) [[unlikely]] {
#pragma GCC unroll 8
    for (int u = 0; u < 8; ++u) q[u] = QuantiseRowExactly(b, u, quant);
  }
#pragma GCC unroll 8
  for (int u = 0; u < 8; u += 2) {
    const __m256i packed =
        _mm256_permute4x64_epi64(_mm256_packs_epi32(q[u], q[u + 1]), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients + u * 8), packed);
  }
}

// The coder with BMI2's shifts by a register and the kernels inlined.
__attribute__((target("avx2,bmi,bmi2"))) uint32_t CodePictureAvx2(const uint8_t* pixels, int width,
                                                                  int height, CodingWork* work,
                                                                  uint8_t* out) {
  return CodePicture<ConvertAvx2, TransformAvx2>(pixels, width, height, *work, out);
}

const EncoderKernels kAvx2EncoderKernels = {ConvertAvx2, TransformAvx2, CodePictureAvx2};

// ---- AVX-512: a block row of eight doubles in one register ----------------------------------

// GCC 12's AVX-512 intrinsics pass a deliberately undefined register to their masked builtins,
// which -Wuninitialized reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define OVIX_AVX512 __attribute__((target("avx2,avx512f,avx512vl")))
#define OVIX_AVX512_INLINE \
  static inline __attribute__((target("avx2,avx512f,avx512vl"), always_inline))

// As RoundSample, 16 at once.
OVIX_AVX512_INLINE __m512 RoundSample512(__m512 v) {
  return _mm512_roundscale_ps(_mm512_add_ps(v, _mm512_set1_ps(0.5f)),
                              _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

OVIX_AVX512_INLINE __m256 High256(__m512 v) {
  return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
}

// As ConvertAvx2, a row of 16 pixels at once.
OVIX_AVX512 void ConvertAvx512(const uint8_t* top, ptrdiff_t stride, McuSamples* mcu) {
  const __m512 kYb = _mm512_set1_ps(0.114f), kYg = _mm512_set1_ps(0.587f),
               kYr = _mm512_set1_ps(0.299f);
  const __m512 kUb = _mm512_set1_ps(0.499f), kUg = _mm512_set1_ps(0.331f),
               kUr = _mm512_set1_ps(0.168f);
  const __m512 kVr = _mm512_set1_ps(0.5f), kVg = _mm512_set1_ps(0.419f),
               kVb = _mm512_set1_ps(0.081f);
  const __m512 k128 = _mm512_set1_ps(128.0f);
  // Pixel pairs of Cb (lanes 0..15) and Cr (16..31): left ones, then right ones.
  const __m512i left = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i right =
      _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);

#pragma GCC unroll 2
  for (int r = 0; r < 8; ++r) {
    const uint8_t* p = top + r * stride;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m512 fb = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(Channel(a, b, c, 0)));
    const __m512 fg = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(Channel(a, b, c, 1)));
    const __m512 fr = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(Channel(a, b, c, 2)));
    const __m512 y = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(kYb, fb), _mm512_mul_ps(kYg, fg)),
                                   _mm512_mul_ps(kYr, fr));
    const __m512 u =
        _mm512_add_ps(_mm512_sub_ps(_mm512_sub_ps(_mm512_mul_ps(kUb, fb), _mm512_mul_ps(kUg, fg)),
                                    _mm512_mul_ps(kUr, fr)),
                      k128);
    const __m512 v =
        _mm512_add_ps(_mm512_sub_ps(_mm512_sub_ps(_mm512_mul_ps(kVr, fr), _mm512_mul_ps(kVg, fg)),
                                    _mm512_mul_ps(kVb, fb)),
                      k128);
    const __m512 yy = RoundSample512(y), cb = RoundSample512(u);
    const __m512 cr = _mm512_min_ps(RoundSample512(v), _mm512_set1_ps(255.0f));
    _mm256_store_ps(mcu->y_left + r * 8, _mm512_castps512_ps256(yy));
    _mm256_store_ps(mcu->y_right + r * 8, High256(yy));
    const __m512 halves = _mm512_mul_ps(
        _mm512_add_ps(_mm512_permutex2var_ps(cb, left, cr), _mm512_permutex2var_ps(cb, right, cr)),
        _mm512_set1_ps(0.5f));
    _mm256_store_ps(mcu->cb + r * 8, _mm512_castps512_ps256(halves));
    _mm256_store_ps(mcu->cr + r * 8, High256(halves));
  }
}

struct Block512 {
  __m512d x[8];
};

// Rows become columns: pairs, then quadruples, then halves exchanged.
OVIX_AVX512_INLINE void Transpose512(Block512& b) {
  __m512d t[8], u[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm512_unpacklo_pd(b.x[i], b.x[i + 1]);
    t[i + 1] = _mm512_unpackhi_pd(b.x[i], b.x[i + 1]);
  }
  const __m512i even = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
  const __m512i odd = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
#pragma GCC unroll 8
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm512_permutex2var_pd(t[i], even, t[i + 2]);          // elements 0, 4
    u[i + 1] = _mm512_permutex2var_pd(t[i], odd, t[i + 2]);       // 2, 6
    u[i + 2] = _mm512_permutex2var_pd(t[i + 1], even, t[i + 3]);  // 1, 5
    u[i + 3] = _mm512_permutex2var_pd(t[i + 1], odd, t[i + 3]);   // 3, 7
  }
  const int column[4][2] = {{0, 4}, {2, 6}, {1, 5}, {3, 7}};
#pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    b.x[column[i][0]] = _mm512_shuffle_f64x2(u[i], u[i + 4], _MM_SHUFFLE(1, 0, 1, 0));
    b.x[column[i][1]] = _mm512_shuffle_f64x2(u[i], u[i + 4], _MM_SHUFFLE(3, 2, 3, 2));
  }
}

// Permute indices that turn the samples (two rows to a register) into columns (two to a
// register) in two steps. First, from rows 4h..4h+3: `near` gathers columns 0..3 and `far`
// columns 4..7, each as two groups of eight: a column pair's rows 0..3 of one column, then of
// the other. Then `even` and `odd` join the first and the second groups of the rows 0..3 and
// 4..7 into columns 2p and 2p + 1.
struct ColumnIndices {
  alignas(64) int32_t near[16], far[16], even[16], odd[16];
};
constexpr ColumnIndices MakeColumnIndices() {
  ColumnIndices c{};
  for (int m = 0; m < 16; ++m) {
    const int pair = m / 8, j = m % 8, row = j % 4, column = 2 * pair + j / 4;
    c.near[m] = row * 8 + column;
    c.far[m] = row * 8 + column + 4;
  }
  for (int i = 0; i < 16; ++i) {
    const int row = i % 8, second = i / 8;  // lanes 8..15: the second column of the pair
    const int at = second * 4 + row % 4 + (row >= 4 ? 16 : 0);
    c.even[i] = at;
    c.odd[i] = at + 8;
  }
  return c;
}
constexpr ColumnIndices kColumnIndices = MakeColumnIndices();

// The block's columns as doubles: the transpose in single precision on four registers, then
// each half widened.
OVIX_AVX512_INLINE void LoadColumns512(const float* samples, Block512& b) {
  __m512 rows[4], parts[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) rows[i] = _mm512_loadu_ps(samples + 16 * i);
  const __m512i near = _mm512_load_si512(kColumnIndices.near);
  const __m512i far = _mm512_load_si512(kColumnIndices.far);
  const __m512i even = _mm512_load_si512(kColumnIndices.even);
  const __m512i odd = _mm512_load_si512(kColumnIndices.odd);
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    parts[2 * h] = _mm512_permutex2var_ps(rows[2 * h], near, rows[2 * h + 1]);
    parts[2 * h + 1] = _mm512_permutex2var_ps(rows[2 * h], far, rows[2 * h + 1]);
  }
#pragma GCC unroll 2
  for (int f = 0; f < 2; ++f) {  // columns 0..3, then 4..7
    const __m512 pair0 = _mm512_permutex2var_ps(parts[f], even, parts[2 + f]);
    const __m512 pair1 = _mm512_permutex2var_ps(parts[f], odd, parts[2 + f]);
    b.x[4 * f] = _mm512_cvtps_pd(_mm512_castps512_ps256(pair0));
    b.x[4 * f + 1] = _mm512_cvtps_pd(High256(pair0));
    b.x[4 * f + 2] = _mm512_cvtps_pd(_mm512_castps512_ps256(pair1));
    b.x[4 * f + 3] = _mm512_cvtps_pd(High256(pair1));
  }
}

OVIX_AVX512_INLINE void TransformLines512(Block512& b) {
  const __m512d c4 = _mm512_set1_pd(kAanC4), c6 = _mm512_set1_pd(kAanC6),
                c2mc6 = _mm512_set1_pd(kAanC2mC6), c2pc6 = _mm512_set1_pd(kAanC2pC6);
  Aan1D(b.x[0], b.x[1], b.x[2], b.x[3], b.x[4], b.x[5], b.x[6], b.x[7], c4, c6, c2mc6, c2pc6);
}

// As QuantiseRowExactly, eight at once.
OVIX_AVX512_INLINE __m256i QuantiseRowExactly512(__m512d d, int u, const EncoderQuant& quant) {
  const __m256 f = _mm512_cvtpd_ps(_mm512_div_pd(d, _mm512_loadu_pd(&kDctDivisors[u * 8])));
  const __m256 x = _mm256_div_ps(f, _mm256_load_ps(quant.divisor + u * 8));
  const __m256 h = _mm256_or_ps(_mm256_and_ps(f, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(0.5f));
  return _mm256_cvttps_epi32(_mm256_add_ps(x, h));
}

// Two rows as QuantiseQuarter does them, with the test for a half in single precision: the
// quotient v rounded to single precision, within |v| 2^-24 of it, still lies beyond
// (|v| + 1) 2^-22 of the half wherever it is not marked in *near. Lanes set in `sums` (sums
// alone, see QuantiseQuarter) come to single precision exactly on a half or at least
// 1/(16 q) - 2^-12 / q from one, and are rounded half away from zero instead. The coefficients,
// limited to 16 bits.
OVIX_AVX512_INLINE __m256i QuantiseRowPair512(__m512d d0, __m512d d1, const double* scale0,
                                              const double* scale1, __mmask16* near,
                                              __mmask16 sums = 0) {
  const __m256 v0 = _mm512_cvtpd_ps(_mm512_mul_pd(d0, _mm512_load_pd(scale0)));
  const __m256 v1 = _mm512_cvtpd_ps(_mm512_mul_pd(d1, _mm512_load_pd(scale1)));
  const __m512 v = _mm512_castpd_ps(
      _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(v0)), _mm256_castps_pd(v1), 1));
  __m512 n = _mm512_roundscale_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  if (sums != 0) {
    const __m512i sign = _mm512_and_si512(_mm512_castps_si512(v), _mm512_set1_epi32(INT32_MIN));
    const __m512 half =
        _mm512_castsi512_ps(_mm512_or_si512(sign, _mm512_castps_si512(_mm512_set1_ps(0.5f))));
    n = _mm512_mask_roundscale_ps(n, sums, _mm512_add_ps(v, half),
                                  _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  }
  const __m512 distance = _mm512_abs_ps(_mm512_sub_ps(v, n));
  const __m512 reach = _mm512_fmadd_ps(_mm512_abs_ps(v), _mm512_set1_ps(0x1p-20f), distance);
  *near |= _mm512_mask_cmp_ps_mask(static_cast<__mmask16>(~sums), reach,
                                   _mm512_set1_ps(0.5f - 0x1p-20f), _CMP_GE_OQ);
  return _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(n));
}

OVIX_AVX512 void TransformAvx512(const float* samples, const EncoderQuant& quant,
                                 int16_t* coefficients) {
  Block512 b;
  // The samples without the level shift: it takes part only in sums, which are exact either
  // way (whole multiples of 1/2 below 2^14), and in the end moves coefficient (0, 0) alone, by
  // 64 * 128; every other value is the same.
  LoadColumns512(samples, b);
  TransformLines512(b);  // rows
  Transpose512(b);
  TransformLines512(b);  // columns
  b.x[0] = _mm512_mask_sub_pd(b.x[0], 1, b.x[0], _mm512_set1_pd(64 * 128.0));
  // Rows in pairs, two to a register; columns 0 and 4 of rows 0 and 4 are sums alone.
  __mmask16 near = 0;
  const auto store = [coefficients](int u, __m128i row) __attribute__((always_inline)) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + u * 8), row);
  };
  const __m256i rows04 =
      QuantiseRowPair512(b.x[0], b.x[4], quant.scale, quant.scale + 32, &near, 0x1111);
  const __m256i rows12 =
      QuantiseRowPair512(b.x[1], b.x[2], quant.scale + 8, quant.scale + 16, &near);
  const __m256i rows35 =
      QuantiseRowPair512(b.x[3], b.x[5], quant.scale + 24, quant.scale + 40, &near);
  const __m256i rows67 =
      QuantiseRowPair512(b.x[6], b.x[7], quant.scale + 48, quant.scale + 56, &near);
  store(0, _mm256_castsi256_si128(rows04));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients + 8), rows12);
  store(3, _mm256_castsi256_si128(rows35));
  store(4, _mm256_extracti128_si256(rows04, 1));
  store(5, _mm256_extracti128_si256(rows35, 1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients + 48), rows67);
  if (near != 0) [[unlikely]] {
#pragma GCC unroll 8
    for (int u = 0; u < 8; ++u) {
      store(u, _mm256_cvtsepi32_epi16(QuantiseRowExactly512(b.x[u], u, quant)));
    }
  }
}

// Constants of the block preparation: the natural position of each zig-zag position as 16-bit
// permute indices, 16 times each zig-zag position, and the sizes of magnitudes (the number of
// bits): of 0..31, and of 16 m.. 16 m + 15 for m of 0..63 (0 for m = 0).
struct PrepareConstants {
  alignas(64) int16_t zigzag[64];
  alignas(64) int16_t positions[64];
  alignas(64) int16_t size_below_32[32];
  alignas(64) int16_t size_by_sixteens[64];
};
constexpr int BitSize(int m) {
  int size = 0;
  while ((m >> size) != 0) ++size;
  return size;
}
constexpr PrepareConstants MakePrepareConstants() {
  PrepareConstants c{};
  for (int k = 0; k < 64; ++k) {
    c.zigzag[k] = static_cast<int16_t>(kZigzag[k]);
    c.positions[k] = static_cast<int16_t>(16 * k);
    c.size_by_sixteens[k] = static_cast<int16_t>(k == 0 ? 0 : 4 + BitSize(k));
  }
  for (int m = 0; m < 32; ++m) c.size_below_32[m] = static_cast<int16_t>(BitSize(m));
  return c;
}
constexpr PrepareConstants kPrepare = MakePrepareConstants();

// The prepared block: zig-zag order by two permutes across both halves, then sizes by table
// permutes and value bits. False when an AC magnitude is beyond the tables'.
__attribute__((target("avx2,avx512f,avx512vl,avx512bw"))) bool PrepareAvx512(const int16_t* natural,
                                                                             PreparedBlock* p) {
  const __m512i a = _mm512_loadu_si512(natural), b = _mm512_loadu_si512(natural + 32);
  const __m512i by_sixteens_lo = _mm512_load_si512(kPrepare.size_by_sixteens);
  const __m512i by_sixteens_hi = _mm512_load_si512(kPrepare.size_by_sixteens + 32);
  const __m512i below_32 = _mm512_load_si512(kPrepare.size_below_32);
  const __m512i one = _mm512_set1_epi16(1);
  uint64_t nonzero = 0, too_large = 0;
#pragma GCC unroll 2
  for (int half = 0; half < 2; ++half) {
    const __m512i v =
        _mm512_permutex2var_epi16(a, _mm512_load_si512(kPrepare.zigzag + 32 * half), b);
    const __m512i m = _mm512_abs_epi16(v);
    // Below 1024: the size of m >> 4 plus 4 when that is not 0, else that of its low 5 bits
    // (the permutes read the low 6 and 5 bits of each index).
    const __m512i size = _mm512_max_epu16(
        _mm512_permutex2var_epi16(by_sixteens_lo, _mm512_srli_epi16(m, 4), by_sixteens_hi),
        _mm512_permutexvar_epi16(m, below_32));
    const __m512i mask = _mm512_sub_epi16(_mm512_sllv_epi16(one, size), one);
    _mm512_store_si512(p->positions + 32 * half,
                       _mm512_add_epi16(size, _mm512_load_si512(kPrepare.positions + 32 * half)));
    _mm512_store_si512(p->bits + 32 * half,
                       _mm512_and_si512(_mm512_add_epi16(v, _mm512_srai_epi16(v, 15)), mask));
    nonzero |= static_cast<uint64_t>(_mm512_test_epi16_mask(v, v)) << (32 * half);
    too_large |=
        static_cast<uint64_t>(_mm512_cmpgt_epu16_mask(m, _mm512_set1_epi16((1 << kMaxAcSize) - 1)))
        << (32 * half);
  }
  p->nonzero = nonzero & ~uint64_t{1};
  return (too_large & ~uint64_t{1}) == 0;
}

__attribute__((target("avx2,bmi,bmi2,avx512f,avx512vl,avx512bw"))) uint32_t CodePictureAvx512(
    const uint8_t* pixels, int width, int height, CodingWork* work, uint8_t* out) {
  return CodePicture<ConvertAvx512, TransformAvx512, PrepareAvx512>(pixels, width, height, *work,
                                                                    out);
}

#pragma GCC diagnostic pop

const EncoderKernels kAvx512EncoderKernels = {ConvertAvx512, TransformAvx512, CodePictureAvx512};

}  // namespace

const EncoderKernels* Avx2EncoderKernels() {
  return &kAvx2EncoderKernels;
}

const EncoderKernels* Avx512EncoderKernels() {
  return &kAvx512EncoderKernels;
}

}  // namespace ovix::jpeg

#else

namespace ovix::jpeg {
const EncoderKernels* Avx2EncoderKernels() {
  return nullptr;
}
const EncoderKernels* Avx512EncoderKernels() {
  return nullptr;
}
}  // namespace ovix::jpeg

#endif
