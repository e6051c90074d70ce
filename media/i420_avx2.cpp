// AVX2 row-pair kernel of ConvertBgrToI420: 16 pixels of two rows per step. Built with -mavx2 and
// chosen at run time; the arithmetic is that of RowPairPortable, in 16- and 32-bit lanes.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <array>

#include "media/i420_kernels.h"

namespace ovix::i420 {

namespace {

// Shuffle masks gathering one colour (c) of 16 pixels from the k-th 16 bytes of their 48.
using Masks = std::array<std::array<std::array<int8_t, 16>, 3>, 3>;  // [colour][part][byte]
constexpr Masks MakeMasks() {
  Masks m{};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 16; ++j) {
        const int p = 3 * j + c - 16 * k;
        m[c][k][j] = static_cast<int8_t>(p >= 0 && p < 16 ? p : -128);
      }
    }
  }
  return m;
}
alignas(16) constexpr Masks kMasks = MakeMasks();

struct Colours {
  __m256i blue, green, red;  // 16 x 16-bit
};

inline __m128i Gather(__m128i a0, __m128i a1, __m128i a2, int c) {
  const auto mask = [c](int k) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks[c][k].data()));
  };
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, mask(0)), _mm_shuffle_epi8(a1, mask(1))),
                      _mm_shuffle_epi8(a2, mask(2)));
}

inline Colours Load16(const uint8_t* p) {
  const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  return {_mm256_cvtepu8_epi16(Gather(a0, a1, a2, 0)), _mm256_cvtepu8_epi16(Gather(a0, a1, a2, 1)),
          _mm256_cvtepu8_epi16(Gather(a0, a1, a2, 2))};
}

// 66 R + 129 G + 25 B + 4224 stays below 65536: unsigned 16-bit lanes hold it exactly.
inline void StoreLuma(const Colours& c, uint8_t* out) {
  const __m256i sum = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(c.red, _mm256_set1_epi16(66)),
                       _mm256_mullo_epi16(c.green, _mm256_set1_epi16(129))),
      _mm256_add_epi16(_mm256_mullo_epi16(c.blue, _mm256_set1_epi16(25)), _mm256_set1_epi16(4224)));
  const __m256i y = _mm256_srli_epi16(sum, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_packus_epi16(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1)));
}

// Rounded 2 x 2 means: 8 values in 32-bit lanes.
inline __m256i Mean(__m256i upper, __m256i lower) {
  const __m256i pairs = _mm256_madd_epi16(_mm256_add_epi16(upper, lower), _mm256_set1_epi16(1));
  return _mm256_srli_epi32(_mm256_add_epi32(pairs, _mm256_set1_epi32(2)), 2);
}

inline __m256i Pair(int16_t low, int16_t high) {
  return _mm256_set1_epi32(
      static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                           (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16)));
}

}  // namespace

int RowPairAvx2(const uint8_t* upper, const uint8_t* lower, int width, uint8_t* y_upper,
                uint8_t* y_lower, uint8_t* u, uint8_t* v) {
  const int end = width - width % 16;
  for (int x = 0; x < end; x += 16) {
    const Colours a = Load16(upper + 3 * x);
    const Colours b = Load16(lower + 3 * x);
    StoreLuma(a, y_upper + x);
    StoreLuma(b, y_lower + x);
    // Blue in the low and green in the high half of each 32-bit lane, red beside a constant 1,
    // so that one multiply-add each forms the weighted sums with the rounding term.
    const __m256i bg =
        _mm256_or_si256(Mean(a.blue, b.blue), _mm256_slli_epi32(Mean(a.green, b.green), 16));
    const __m256i r1 = _mm256_or_si256(Mean(a.red, b.red), _mm256_set1_epi32(1 << 16));
    const __m256i bias = _mm256_set1_epi32(128);
    const __m256i cu =
        _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(bg, Pair(112, -74)),
                                                            _mm256_madd_epi16(r1, Pair(-38, 128))),
                                           8),
                         bias);
    const __m256i cv =
        _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(bg, Pair(-18, -94)),
                                                            _mm256_madd_epi16(r1, Pair(112, 128))),
                                           8),
                         bias);
    // Per 128-bit lane: U0-3 V0-3 | U4-7 V4-7 as bytes; gather the U and the V dwords.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(cu, cv), _mm256_setzero_si256());
    const __m128i uv = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), uv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_srli_si128(uv, 8));
  }
  return end;
}

}  // namespace ovix::i420
#endif
