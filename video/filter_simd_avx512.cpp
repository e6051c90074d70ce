// AVX-512 row kernels of the picture filters. Built with AVX-512 F, VL, BW and VBMI; used only
// when the processor has them. Everything stays file-local so that no AVX-512 code can stand in
// for a baseline function.
//
// 64 pixels (192 bytes, three registers) are worked on at a time. Byte permutes across a whole
// register take the channels apart and put them back, two permutes per register, and look up
// byte tables (luminance weights, the tone curve) by 64-byte quarters, so those values are the
// tables' own. A row's tail is one more step whose masked loads and stores stay inside the row.
#include "video/filter_kernels.h"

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

namespace ovix::filters {
namespace {

#define OVIX_AVX512_INLINE static inline __attribute__((always_inline))
#define OVIX_AVX512_LAMBDA __attribute__((always_inline))
// The loops over registers are unrolled (#pragma GCC unroll) so that the registers stay registers.

// The pixel held at place p of a channel register. Luminance keeps the pixels in order; the
// pixel pass takes the order in which _mm512_packus_epi16 leaves the deltas of pixels 0..31 and
// 32..63 (eight of each per 128-bit lane), so that the deltas need no permute of their own.
constexpr int InOrder(int p) {
  return p;
}
constexpr int DeltaOrder(int p) {
  const int lane = p >> 4, i = p & 15;
  return i < 8 ? 8 * lane + i : 32 + 8 * lane + i - 8;
}

// Permute indices between the 192 interleaved bytes of 64 pixels (three registers) and one
// register per channel. Channel c takes its bytes below 128 from the first two registers
// (split_low) and, where from_high is set, from the third (split_high). Output register o takes
// blue and green from theirs (join_blue_green) and, where red_at is set, red (join_red).
struct PlanarTables {
  uint8_t split_low[3][64];
  uint8_t split_high[3][64];
  uint64_t from_high[3];
  uint8_t join_blue_green[3][64];
  uint8_t join_red[3][64];
  uint64_t red_at[3];
};

constexpr PlanarTables MakePlanarTables(int (*order)(int)) {
  PlanarTables t{};
  int place[64] = {};
  for (int p = 0; p < 64; ++p) place[order(p)] = p;
  for (int c = 0; c < 3; ++c) {
    for (int p = 0; p < 64; ++p) {
      const int byte = 3 * order(p) + c;
      if (byte < 128) {
        t.split_low[c][p] = static_cast<uint8_t>(byte);
      } else {
        t.split_high[c][p] = static_cast<uint8_t>(byte - 128);
        t.from_high[c] |= uint64_t{1} << p;
      }
    }
  }
  for (int o = 0; o < 3; ++o) {
    for (int i = 0; i < 64; ++i) {
      const int byte = 64 * o + i, c = byte % 3, p = place[byte / 3];
      t.join_blue_green[o][i] = static_cast<uint8_t>(c == 0 ? p : 64 + p);
      t.join_red[o][i] = static_cast<uint8_t>(p);
      if (c == 2) t.red_at[o] |= uint64_t{1} << i;
    }
  }
  return t;
}
constexpr PlanarTables kInOrder = MakePlanarTables(InOrder);
constexpr PlanarTables kDeltaOrder = MakePlanarTables(DeltaOrder);

OVIX_AVX512_INLINE __m512i Load64(const uint8_t* p) {
  return _mm512_loadu_si512(p);
}

// The tables in registers.
struct Planar {
  __m512i split_low[3], split_high[3], join_blue_green[3], join_red[3];
  __mmask64 from_high[3], red_at[3];
  explicit Planar(const PlanarTables& t) {
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i) {
      split_low[i] = Load64(t.split_low[i]);
      split_high[i] = Load64(t.split_high[i]);
      from_high[i] = t.from_high[i];
      join_blue_green[i] = Load64(t.join_blue_green[i]);
      join_red[i] = Load64(t.join_red[i]);
      red_at[i] = t.red_at[i];
    }
  }
};

OVIX_AVX512_INLINE __m512i Split(const Planar& t, const __m512i (&v)[3], int c) {
  return _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(v[0], t.split_low[c], v[1]),
                                      t.from_high[c], t.split_high[c], v[2]);
}

OVIX_AVX512_INLINE __m512i Join(const Planar& t, __m512i b, __m512i g, __m512i r, int o) {
  return _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(b, t.join_blue_green[o], g),
                                      t.red_at[o], t.join_red[o], r);
}

// A 256-byte table in four registers (zeros for none): two 128-byte lookups, chosen by the
// index's top bit.
struct ByteTable {
  __m512i quarter[4];
  explicit ByteTable(const uint8_t* table) {
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      quarter[i] = table != nullptr ? Load64(table + 64 * i) : _mm512_setzero_si512();
    }
  }
};

OVIX_AVX512_INLINE __m512i Lookup(const ByteTable& t, __m512i v) {
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v),
                                _mm512_permutex2var_epi8(t.quarter[0], v, t.quarter[1]),
                                _mm512_permutex2var_epi8(t.quarter[2], v, t.quarter[3]));
}

// The first n (0..64) places of a register.
OVIX_AVX512_INLINE __mmask64 FirstBytes(int n) {
  return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

// Bytes `from`..`from + 63` of the `count` at p; places at or past `count` are 0 and not read.
OVIX_AVX512_INLINE __m512i LoadPart(const uint8_t* p, int from, int count) {
  if (count <= from) return _mm512_setzero_si512();
  return _mm512_maskz_loadu_epi8(FirstBytes(count - from), p + from);
}

OVIX_AVX512_INLINE void StorePart(uint8_t* p, int from, int count, __m512i v) {
  if (count > from) _mm512_mask_storeu_epi8(p + from, FirstBytes(count - from), v);
}

// Three registers of 64 pixels; the tail's only up to `pixels`.
OVIX_AVX512_INLINE void LoadPixels(const uint8_t* at, int pixels, __m512i (&v)[3]) {
#pragma GCC unroll 4
  for (int i = 0; i < 3; ++i)
    v[i] = pixels == 64 ? Load64(at + 64 * i) : LoadPart(at, 64 * i, pixels * 3);
}

OVIX_AVX512_INLINE void StorePixels(uint8_t* at, int pixels, const __m512i (&v)[3]) {
#pragma GCC unroll 4
  for (int i = 0; i < 3; ++i) {
    if (pixels == 64) {
      _mm512_storeu_si512(at + 64 * i, v[i]);
    } else {
      StorePart(at, 64 * i, pixels * 3, v[i]);
    }
  }
}

void LumaRowAvx512(const uint8_t* bgr, uint8_t* luma, int width) {
  const Planar planar(kInOrder);
  const ByteTable weight[3] = {ByteTable(kLumaWeights[0]), ByteTable(kLumaWeights[1]),
                               ByteTable(kLumaWeights[2])};
  // The weighted bytes sum to at most 255.
  const auto step = [&](int x, int pixels) OVIX_AVX512_LAMBDA {
    __m512i v[3];
    LoadPixels(bgr + x * 3, pixels, v);
    const __m512i y = _mm512_add_epi8(_mm512_add_epi8(Lookup(weight[0], Split(planar, v, 0)),
                                                      Lookup(weight[1], Split(planar, v, 1))),
                                      Lookup(weight[2], Split(planar, v, 2)));
    if (pixels == 64) {
      _mm512_storeu_si512(luma + x, y);
    } else {
      _mm512_mask_storeu_epi8(luma + x, FirstBytes(pixels), y);
    }
  };
  int x = 0;
  for (; x + 64 <= width; x += 64) step(x, 64);
  if (x < width) step(x, width - x);
}

// 32 columns at a time: both weighted second differences summed by one multiply-add. A step
// times the sharpness (at most 255 * 100) fits 16 bits, so the multiply-add gives the sum
// already scaled.
void SharpenDeltasAvx512(const uint8_t* up, const uint8_t* row, const uint8_t* down, int width,
                         int32_t sharpness, int16_t* delta) {
  const __m512i k = _mm512_set1_epi16(static_cast<int16_t>(sharpness));
  const auto step = [&](int x, __mmask32 columns) OVIX_AVX512_LAMBDA {
    const auto load = [&](const uint8_t* p) OVIX_AVX512_LAMBDA {
      return _mm512_cvtepu8_epi16(columns == ~__mmask32{0}
                                      ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
                                      : _mm256_maskz_loadu_epi8(columns, p));
    };
    const __m512i c = load(row + x), l = load(row + x - 2), r = load(row + x + 2);
    const __m512i u = load(up + x), d = load(down + x);
    const __m512i c2 = _mm512_add_epi16(c, c);
    const __m512i across = _mm512_sub_epi16(_mm512_sub_epi16(c2, l), r);
    const __m512i along = _mm512_sub_epi16(_mm512_sub_epi16(c2, u), d);
    const __m512i step_across = _mm512_mullo_epi16(_mm512_abs_epi16(_mm512_sub_epi16(l, r)), k);
    const __m512i step_along = _mm512_mullo_epi16(_mm512_abs_epi16(_mm512_sub_epi16(u, d)), k);
    const __m512i lo = _mm512_madd_epi16(_mm512_unpacklo_epi16(across, along),
                                         _mm512_unpacklo_epi16(step_across, step_along));
    const __m512i hi = _mm512_madd_epi16(_mm512_unpackhi_epi16(across, along),
                                         _mm512_unpackhi_epi16(step_across, step_along));
    const __m512i out = _mm512_packs_epi32(_mm512_srai_epi32(lo, 13), _mm512_srai_epi32(hi, 13));
    _mm512_mask_storeu_epi16(delta + x, columns, out);
  };
  const int end = width - 2;
  int x = 2;
  for (; x + 32 <= end; x += 32) step(x, ~__mmask32{0});
  if (x < end) step(x, (__mmask32{1} << (end - x)) - 1);
}

// The pixel pass on 64 pixels at a time with the channels apart. Same values as
// PixelRowPortable:
// - the sharpening delta is clamped to -255..255 and added with byte saturation, which is the
//   clamp of the sum to 0..255;
// - saturation: where a channel c is below green g both are mirrored (255 - v), so that the
//   difference d = c - g is never negative and g + trunc(d * s / 50) = floor(y / 50) with
//   y = c * s + g * (50 - s) in 0..25500, one multiply-add of byte pairs; the pack clamps to a
//   byte and the mirror is undone (the clamp commutes with it);
// - the tone curve is the pass's own table.
template <bool kDelta, bool kSaturate, bool kTone>
void PixelRowAvx512(uint8_t* bgr, int width, const int16_t* delta, const PixelPass& pass) {
  const Planar planar(kDeltaOrder);
  const ByteTable tone(kTone ? pass.tone_table : nullptr);
  const __m512i ones = _mm512_set1_epi8(-1);
  const __m512i weights = _mm512_set1_epi16(
      static_cast<int16_t>((pass.saturation & 0xFF) | (((50 - pass.saturation) & 0xFF) << 8)));
  // floor(y / 50) = hi16(y * 41944) >> 5 for y <= 25500.
  const __m512i by50 = _mm512_set1_epi16(static_cast<int16_t>(41944));
  const auto saturate = [&](__m512i c, __m512i g) OVIX_AVX512_LAMBDA {
    const __mmask64 below = _mm512_cmplt_epu8_mask(c, g);
    const __m512i cm = _mm512_mask_sub_epi8(c, below, ones, c);
    const __m512i gm = _mm512_mask_sub_epi8(g, below, ones, g);
    const auto divide = [&](__m512i y) OVIX_AVX512_LAMBDA {
      return _mm512_srli_epi16(_mm512_mulhi_epu16(y, by50), 5);
    };
    const __m512i v =
        _mm512_packus_epi16(divide(_mm512_maddubs_epi16(_mm512_unpacklo_epi8(cm, gm), weights)),
                            divide(_mm512_maddubs_epi16(_mm512_unpackhi_epi8(cm, gm), weights)));
    return _mm512_mask_sub_epi8(v, below, ones, v);
  };
  const auto step = [&](int x, int pixels) OVIX_AVX512_LAMBDA {
    uint8_t* at = bgr + x * 3;
    __m512i v[3];
    LoadPixels(at, pixels, v);
    if constexpr (!kDelta && !kSaturate) {
      // The same curve for every byte: no need to take the channels apart.
      if constexpr (kTone) {
#pragma GCC unroll 4
        for (__m512i& w : v) w = Lookup(tone, w);
      }
    } else {
      __m512i b = Split(planar, v, 0), g = Split(planar, v, 1), r = Split(planar, v, 2);
      if constexpr (kDelta) {
        __m512i d0, d1;
        if (pixels == 64) {
          d0 = _mm512_loadu_si512(delta + x);
          d1 = _mm512_loadu_si512(delta + x + 32);
        } else {
          d0 = _mm512_maskz_loadu_epi16(static_cast<__mmask32>(FirstBytes(pixels)), delta + x);
          d1 = pixels > 32 ? _mm512_maskz_loadu_epi16(
                                 static_cast<__mmask32>(FirstBytes(pixels - 32)), delta + x + 32)
                           : _mm512_setzero_si512();
        }
        const __m512i zero = _mm512_setzero_si512();
        const __m512i raise = _mm512_packus_epi16(d0, d1);
        const __m512i lower =
            _mm512_packus_epi16(_mm512_sub_epi16(zero, d0), _mm512_sub_epi16(zero, d1));
        b = _mm512_subs_epu8(_mm512_adds_epu8(b, raise), lower);
        g = _mm512_subs_epu8(_mm512_adds_epu8(g, raise), lower);
        r = _mm512_subs_epu8(_mm512_adds_epu8(r, raise), lower);
      }
      if constexpr (kSaturate) {
        b = saturate(b, g);
        r = saturate(r, g);
      }
      if constexpr (kTone) {
        b = Lookup(tone, b);
        g = Lookup(tone, g);
        r = Lookup(tone, r);
      }
#pragma GCC unroll 4
      for (int o = 0; o < 3; ++o) v[o] = Join(planar, b, g, r, o);
    }
    StorePixels(at, pixels, v);
  };
  int x = 0;
  for (; x + 64 <= width; x += 64) step(x, 64);
  if (x < width) step(x, width - x);
}

using PixelRow = void (*)(uint8_t*, int, const int16_t*, const PixelPass&);
// By delta, saturate, tone.
constexpr PixelRow kPixelRows[8] = {
    PixelRowAvx512<false, false, false>, PixelRowAvx512<false, false, true>,
    PixelRowAvx512<false, true, false>,  PixelRowAvx512<false, true, true>,
    PixelRowAvx512<true, false, false>,  PixelRowAvx512<true, false, true>,
    PixelRowAvx512<true, true, false>,   PixelRowAvx512<true, true, true>,
};

void PixelRowAnyAvx512(uint8_t* bgr, int width, const int16_t* delta, const PixelPass& pass) {
  kPixelRows[(delta != nullptr ? 4 : 0) + (pass.saturate ? 2 : 0) + (pass.tone ? 1 : 0)](
      bgr, width, delta, pass);
}

const Kernels kAvx512Kernels = {LumaRowAvx512, SharpenDeltasAvx512, PixelRowAnyAvx512};

}  // namespace

const Kernels* Avx512Kernels() {
  return &kAvx512Kernels;
}

}  // namespace ovix::filters

#pragma GCC diagnostic pop

#else

namespace ovix::filters {
const Kernels* Avx512Kernels() {
  return nullptr;
}
}  // namespace ovix::filters

#endif
