// AVX2 row kernels of the picture filters. Built with -mavx2; used only when the processor has
// AVX2. Everything stays file-local so that no AVX2 code can stand in for a baseline function.
//
// Eight pixels (24 bytes) are worked on at a time in one register: pixels 0..3 in the low lane,
// pixels 4..7 in the high lane, each at bytes 0..11 of its lane, so that byte shuffles (which
// stay within a lane) can reach every channel of a pixel.
#include "video/filter_kernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <algorithm>

namespace ovix::filters {
namespace {

#define OVIX_AVX2_INLINE static inline __attribute__((always_inline))
#define OVIX_AVX2_LAMBDA __attribute__((always_inline))

constexpr int8_t Z = -128;  // a shuffle index that gives 0

// Bytes 0..15 into the low lane and 12..27 into the high lane.
OVIX_AVX2_INLINE __m256i SpreadPixels(__m256i v) {
  return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
}

// Back from SpreadPixels: stores the 24 worked bytes. Exactly 24, so that the next load (which
// starts where these end) does not wait for a store it overlaps.
OVIX_AVX2_INLINE void StorePixels(uint8_t* at, __m256i v) {
  const __m256i packed = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 6, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(packed));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 16), _mm256_extracti128_si256(packed, 1));
}

// Each lane's 12 bytes widened to 16 bits: bytes 0..7 in `lo`, 8..11 in `hi` (with 12..15).
OVIX_AVX2_INLINE void Widen(__m256i v, __m256i& lo, __m256i& hi) {
  const __m256i zero = _mm256_setzero_si256();
  lo = _mm256_unpacklo_epi8(v, zero);
  hi = _mm256_unpackhi_epi8(v, zero);
}

// Luminance of eight pixels: for each channel round(w * i) as
// ((hi16(i * 256 * M) + K) >> 8), exact for i = 0..255 with these M and K.
int LumaRowPlanarAvx2(const uint8_t* bgr, uint8_t* luma, int width);

void LumaRowAvx2(const uint8_t* bgr, uint8_t* luma, int width) {
  // Blue and green of four pixels as 16-bit values, and red.
  const __m256i to_blue_green = _mm256_setr_epi8(Z, 0, Z, 3, Z, 6, Z, 9, Z, 1, Z, 4, Z, 7, Z, 10, Z,
                                                 0, Z, 3, Z, 6, Z, 9, Z, 1, Z, 4, Z, 7, Z, 10);
  const __m256i to_red = _mm256_setr_epi8(Z, 2, Z, 5, Z, 8, Z, 11, Z, Z, Z, Z, Z, Z, Z, Z, Z, 2, Z,
                                          5, Z, 8, Z, 11, Z, Z, Z, Z, Z, Z, Z, Z);
  const __m256i m_blue_green =
      _mm256_setr_epi16(7473, 7473, 7473, 7473, -27074, -27074, -27074, -27074, 7473, 7473, 7473,
                        7473, -27074, -27074, -27074, -27074);  // 38462 as unsigned
  const __m256i k_blue_green = _mm256_setr_epi16(128, 128, 128, 128, 134, 134, 134, 134, 128, 128,
                                                 128, 128, 134, 134, 134, 134);
  const __m256i m_red = _mm256_set1_epi16(19595);
  const __m256i k_red = _mm256_set1_epi16(128);
  int x = LumaRowPlanarAvx2(bgr, luma, width);
  for (; x + 11 <= width; x += 8) {
    const __m256i v =
        SpreadPixels(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgr + x * 3)));
    const __m256i bg = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_shuffle_epi8(v, to_blue_green), m_blue_green),
                         k_blue_green),
        8);
    const __m256i r = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_shuffle_epi8(v, to_red), m_red), k_red), 8);
    const __m256i y = _mm256_add_epi16(_mm256_add_epi16(bg, _mm256_srli_si256(bg, 8)), r);
    // Four luminance bytes at the start of each lane.
    const __m256i bytes = _mm256_packus_epi16(y, y);
    const __m256i both =
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(luma + x), _mm256_castsi256_si128(both));
  }
  LumaRowPortable(bgr + x * 3, luma + x, width - x);
}

// Sixteen columns at a time: both weighted second differences summed by one multiply-add.
void SharpenDeltasAvx2(const uint8_t* up, const uint8_t* row, const uint8_t* down, int width,
                       int32_t sharpness, int16_t* delta) {
  // A step times the sharpness (at most 255 * 100) fits 16 bits, so the multiply-add gives the
  // sum already scaled.
  const __m256i k = _mm256_set1_epi16(static_cast<int16_t>(sharpness));
  const auto load = [](const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  };
  int x = 2;
  // The deltas depend only on the luminance rows, so the last columns are done by one more
  // step ending at the last sharpened column, overlapping the one before.
  for (;; x += 16) {
    if (x + 18 > width) {
      if (x == width - 2 || width < 20) break;
      x = width - 18;
    }
    const __m256i c = load(row + x), l = load(row + x - 2), r = load(row + x + 2);
    const __m256i u = load(up + x), d = load(down + x);
    const __m256i c2 = _mm256_add_epi16(c, c);
    const __m256i across = _mm256_sub_epi16(_mm256_sub_epi16(c2, l), r);
    const __m256i along = _mm256_sub_epi16(_mm256_sub_epi16(c2, u), d);
    const __m256i step_across = _mm256_mullo_epi16(_mm256_abs_epi16(_mm256_sub_epi16(l, r)), k);
    const __m256i step_along = _mm256_mullo_epi16(_mm256_abs_epi16(_mm256_sub_epi16(u, d)), k);
    const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(across, along),
                                         _mm256_unpacklo_epi16(step_across, step_along));
    const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(across, along),
                                         _mm256_unpackhi_epi16(step_across, step_along));
    const __m256i dlo = _mm256_srai_epi32(lo, 13);
    const __m256i dhi = _mm256_srai_epi32(hi, 13);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(delta + x), _mm256_packs_epi32(dlo, dhi));
    if (x + 18 == width) {
      x = width - 2;
      break;
    }
  }
  SharpenDeltasPortable(up, row, down, x, width - 2, sharpness, delta);
}

// Shuffle masks between three 16-byte blocks of 16 interleaved pixels (B, G, R bytes) and the
// 16 bytes of one channel. kSplit[block][channel] gathers that channel's bytes from the block;
// kJoin[block][channel] places a channel's bytes into the block. Unused places give 0, so the
// three shuffles of each result are simply or-ed.
struct PlanarMasks {
  int8_t split[3][3][16];
  int8_t join[3][3][16];
};
constexpr PlanarMasks MakePlanarMasks() {
  PlanarMasks m{};
  for (int block = 0; block < 3; ++block) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int i = 0; i < 16; ++i) {
        const int from = 3 * i + channel - 16 * block;  // pixel i's byte within the block
        m.split[block][channel][i] = static_cast<int8_t>(from >= 0 && from < 16 ? from : Z);
        const int at = 16 * block + i;  // byte of the 48 that block place i holds
        m.join[block][channel][i] = static_cast<int8_t>(at % 3 == channel ? at / 3 : Z);
      }
    }
  }
  return m;
}
constexpr PlanarMasks kPlanar = MakePlanarMasks();

OVIX_AVX2_INLINE __m256i Mask(const int8_t (&m)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m)));
}

// Two 16-byte blocks, `at` in the low lane and `at + 48` in the high lane.
OVIX_AVX2_INLINE __m256i LoadBlocks(const uint8_t* at) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48)), 1);
}
OVIX_AVX2_INLINE void StoreBlocks(uint8_t* at, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 48), _mm256_extracti128_si256(v, 1));
}

// One channel of the 16 pixels in each lane of three blocks.
OVIX_AVX2_INLINE __m256i SplitChannel(const __m256i (&block)[3], int c) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(block[0], Mask(kPlanar.split[0][c])),
                                         _mm256_shuffle_epi8(block[1], Mask(kPlanar.split[1][c]))),
                         _mm256_shuffle_epi8(block[2], Mask(kPlanar.split[2][c])));
}

// Luminance of 32 pixels at a time with the channels apart, each channel as in LumaRowAvx2
// (the byte unpacked into the high half is i * 256). Returns the first pixel it left.
int LumaRowPlanarAvx2(const uint8_t* bgr, uint8_t* luma, int width) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i m[3] = {_mm256_set1_epi16(7473), _mm256_set1_epi16(-27074),
                        _mm256_set1_epi16(19595)};  // -27074 is 38462 as unsigned
  const __m256i k[3] = {_mm256_set1_epi16(128), _mm256_set1_epi16(134), _mm256_set1_epi16(128)};
  const auto weigh = [&](__m256i high_byte, int c) OVIX_AVX2_LAMBDA {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(high_byte, m[c]), k[c]), 8);
  };
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const uint8_t* at = bgr + x * 3;
    const __m256i block[3] = {LoadBlocks(at), LoadBlocks(at + 16), LoadBlocks(at + 32)};
    __m256i lo = zero, hi = zero;
    // Unrolled, so that the channels' constants stay in registers.
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const __m256i ch = SplitChannel(block, c);
      lo = _mm256_add_epi16(lo, weigh(_mm256_unpacklo_epi8(zero, ch), c));
      hi = _mm256_add_epi16(hi, weigh(_mm256_unpackhi_epi8(zero, ch), c));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + x), _mm256_packus_epi16(lo, hi));
  }
  return x;
}

// The pixel pass on 32 pixels at a time, with the channels apart: pixels 0..15 in the low lanes
// and 16..31 in the high lanes of one register per channel. Same values as PixelRowPortable:
// - the sharpening delta is clamped to -255..255 and added with byte saturation, which is the
//   clamp of the sum to 0..255;
// - floor(|d| * s / 50) = hi16(4 |d| * ceil(s * 16384 / 50)) for |d| <= 255, since the
//   multiplier's excess (below 1/16384, times at most 255) stays under the 1/50 steps;
// - the clamp of saturation to 0..255 and the tone curve's clamp of (value + offset) to
//   0..limit make one clamp of (value + offset) to max(offset, 0)..min(255 + offset, limit).
// Returns the first pixel it left.
template <bool kDelta, bool kSaturate, bool kTone>
int PixelRowPlanarAvx2(uint8_t* bgr, int width, const int16_t* delta, const PixelPass& pass) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i sat_scale =
      _mm256_set1_epi16(static_cast<int16_t>((pass.saturation * 16384 + 49) / 50));
  const int32_t offset_value = kTone ? pass.offset : 0;
  const __m256i offset = _mm256_set1_epi16(static_cast<int16_t>(offset_value));
  const __m256i low = _mm256_set1_epi16(static_cast<int16_t>(std::max(offset_value, 0)));
  const __m256i high = _mm256_set1_epi16(
      static_cast<int16_t>(kTone ? std::min(255 + offset_value, pass.limit) : 255));
  const __m256i slope = _mm256_set1_epi16(static_cast<int16_t>(pass.slope));
  // floor(v / 255) = hi16(v * 32897) >> 7 for v < 65536.
  const __m256i by255 = _mm256_set1_epi16(static_cast<int16_t>(32897));
  const auto tone = [&](__m256i t) OVIX_AVX2_LAMBDA {
    if constexpr (kTone) {
      return _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(t, slope), by255), 7);
    } else {
      return t;
    }
  };
  // A saturated channel from its 16-bit values c, green g and green + offset go.
  const auto saturate = [&](__m256i c, __m256i g, __m256i go) OVIX_AVX2_LAMBDA {
    const __m256i diff = _mm256_sub_epi16(c, g);
    const __m256i size =
        _mm256_mulhi_epu16(_mm256_slli_epi16(_mm256_abs_epi16(diff), 2), sat_scale);
    const __m256i v = _mm256_add_epi16(go, _mm256_sign_epi16(size, diff));
    return tone(_mm256_min_epi16(_mm256_max_epi16(v, low), high));
  };
  const auto plain = [&](__m256i c) OVIX_AVX2_LAMBDA {
    return tone(_mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(c, offset), low), high));
  };
  // Both halves of a channel through f, packed back to bytes.
  const auto halves = [&](__m256i c, auto f) OVIX_AVX2_LAMBDA {
    return _mm256_packus_epi16(f(_mm256_unpacklo_epi8(c, zero), 0),
                               f(_mm256_unpackhi_epi8(c, zero), 1));
  };
  const auto join = [&](__m256i b, __m256i g, __m256i r, int k) OVIX_AVX2_LAMBDA {
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, Mask(kPlanar.join[k][0])),
                                           _mm256_shuffle_epi8(g, Mask(kPlanar.join[k][1]))),
                           _mm256_shuffle_epi8(r, Mask(kPlanar.join[k][2])));
  };
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    uint8_t* at = bgr + x * 3;
    const __m256i block[3] = {LoadBlocks(at), LoadBlocks(at + 16), LoadBlocks(at + 32)};
    __m256i b = SplitChannel(block, 0), g = SplitChannel(block, 1), r = SplitChannel(block, 2);
    if constexpr (kDelta) {
      const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(delta + x));
      const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(delta + x + 16));
      const __m256i up = _mm256_permute4x64_epi64(_mm256_packus_epi16(d0, d1), 0xD8);
      const __m256i down = _mm256_permute4x64_epi64(
          _mm256_packus_epi16(_mm256_sub_epi16(zero, d0), _mm256_sub_epi16(zero, d1)), 0xD8);
      b = _mm256_subs_epu8(_mm256_adds_epu8(b, up), down);
      g = _mm256_subs_epu8(_mm256_adds_epu8(g, up), down);
      r = _mm256_subs_epu8(_mm256_adds_epu8(r, up), down);
    }
    if constexpr (kSaturate) {
      const __m256i gw[2] = {_mm256_unpacklo_epi8(g, zero), _mm256_unpackhi_epi8(g, zero)};
      const __m256i go[2] = {_mm256_add_epi16(gw[0], offset), _mm256_add_epi16(gw[1], offset)};
      const auto sat = [&](__m256i c, int h) OVIX_AVX2_LAMBDA { return saturate(c, gw[h], go[h]); };
      b = halves(b, sat);
      r = halves(r, sat);
    } else if constexpr (kTone) {
      const auto p = [&](__m256i c, int) OVIX_AVX2_LAMBDA { return plain(c); };
      b = halves(b, p);
      r = halves(r, p);
    }
    if constexpr (kTone) {
      g = halves(g, [&](__m256i c, int) OVIX_AVX2_LAMBDA { return plain(c); });
    }
    StoreBlocks(at, join(b, g, r, 0));
    StoreBlocks(at + 16, join(b, g, r, 1));
    StoreBlocks(at + 32, join(b, g, r, 2));
  }
  return x;
}

template <bool kDelta>
int PixelRowPlanarAvx2(uint8_t* bgr, int width, const int16_t* delta, const PixelPass& pass) {
  if (pass.saturate) {
    return pass.tone ? PixelRowPlanarAvx2<kDelta, true, true>(bgr, width, delta, pass)
                     : PixelRowPlanarAvx2<kDelta, true, false>(bgr, width, delta, pass);
  }
  return pass.tone ? PixelRowPlanarAvx2<kDelta, false, true>(bgr, width, delta, pass)
                   : PixelRowPlanarAvx2<kDelta, false, false>(bgr, width, delta, pass);
}

void PixelRowAvx2(uint8_t* bgr, int width, const int16_t* delta, const PixelPass& pass) {
  // Each pixel's delta under its three channels, for the widened bytes 0..7 and 8..11.
  const __m256i delta_lo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5, 8, 9, 8,
                                            9, 8, 9, 10, 11, 10, 11, 10, 11, 12, 13, 12, 13);
  const __m256i delta_hi = _mm256_setr_epi8(4, 5, 6, 7, 6, 7, 6, 7, Z, Z, Z, Z, Z, Z, Z, Z, 12, 13,
                                            14, 15, 14, 15, 14, 15, Z, Z, Z, Z, Z, Z, Z, Z);
  // Each pixel's green under its three channels; bytes 12..15 keep themselves.
  const __m256i green = _mm256_setr_epi8(1, 1, 1, 4, 4, 4, 7, 7, 7, 10, 10, 10, 12, 13, 14, 15, 1,
                                         1, 1, 4, 4, 4, 7, 7, 7, 10, 10, 10, 12, 13, 14, 15);
  const __m256i saturation = _mm256_set1_epi16(static_cast<int16_t>(pass.saturation));
  // floor(v / 50) = hi16(v * 41944) >> 5 for v <= 25500.
  const __m256i by50 = _mm256_set1_epi16(static_cast<int16_t>(41944));
  const __m256i offset = _mm256_set1_epi16(static_cast<int16_t>(pass.offset));
  const __m256i limit = _mm256_set1_epi16(static_cast<int16_t>(pass.limit));
  const __m256i slope = _mm256_set1_epi16(static_cast<int16_t>(pass.slope));
  // floor(v / 255) = hi16(v * 32897) >> 7 for v < 65536.
  const __m256i by255 = _mm256_set1_epi16(static_cast<int16_t>(32897));
  const __m256i zero = _mm256_setzero_si256();
  int x = delta != nullptr ? PixelRowPlanarAvx2<true>(bgr, width, delta, pass)
                           : PixelRowPlanarAvx2<false>(bgr, width, delta, pass);
  for (; x + 11 <= width; x += 8) {
    uint8_t* at = bgr + x * 3;
    __m256i v = SpreadPixels(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))), lo, hi;
    if (delta != nullptr) {
      const __m256i d =
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(delta + x)));
      Widen(v, lo, hi);
      v = _mm256_packus_epi16(_mm256_add_epi16(lo, _mm256_shuffle_epi8(d, delta_lo)),
                              _mm256_add_epi16(hi, _mm256_shuffle_epi8(d, delta_hi)));
    }
    if (pass.saturate) {
      __m256i glo, ghi;
      Widen(v, lo, hi);
      Widen(_mm256_shuffle_epi8(v, green), glo, ghi);
      const auto scale = [&](__m256i c, __m256i g) {
        const __m256i diff = _mm256_sub_epi16(c, g);
        const __m256i size = _mm256_srli_epi16(
            _mm256_mulhi_epu16(_mm256_mullo_epi16(_mm256_abs_epi16(diff), saturation), by50), 5);
        return _mm256_add_epi16(g, _mm256_sign_epi16(size, diff));
      };
      v = _mm256_packus_epi16(scale(lo, glo), scale(hi, ghi));
    }
    if (pass.tone) {
      Widen(v, lo, hi);
      const auto tone = [&](__m256i c) {
        const __m256i shifted =
            _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(c, offset), zero), limit);
        return _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(shifted, slope), by255), 7);
      };
      v = _mm256_packus_epi16(tone(lo), tone(hi));
    }
    StorePixels(at, v);
  }
  PixelRowPortable(bgr + x * 3, width - x, delta != nullptr ? delta + x : nullptr, pass);
}

const Kernels kAvx2Kernels = {LumaRowAvx2, SharpenDeltasAvx2, PixelRowAvx2};

}  // namespace

const Kernels* Avx2Kernels() {
  return &kAvx2Kernels;
}

}  // namespace ovix::filters

#else

namespace ovix::filters {
const Kernels* Avx2Kernels() {
  return nullptr;
}
}  // namespace ovix::filters

#endif
