#pragma once
// The encoder's Huffman coding of one block and its loop over the picture, inlined into each
// arithmetic path (portable and SIMD) so that the coder is compiled with that path's
// instructions and calls its kernels directly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "jpeg/jpeg_encoder.h"
#include "jpeg/jpeg_encoder_kernels.h"
#include "jpeg/jpeg_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovix::jpeg {

#define OVIX_CODER_INLINE inline __attribute__((always_inline))

// Code and length of every symbol of one table (Annex C: canonical codes by length).
struct HuffmanCodes {
  uint16_t code[256];
  uint8_t length[256];
};
constexpr HuffmanCodes MakeCodes(const HuffmanCodeSet& list) {
  HuffmanCodes c{};
  uint32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < list.bits[len - 1]; ++i, ++k) {
      c.code[list.values[k]] = static_cast<uint16_t>(code++);
      c.length[list.values[k]] = static_cast<uint8_t>(len);
    }
    code <<= 1;
  }
  return c;
}

// The whole code of an AC symbol for a run of 0..15 zeros and a value below kSmallAc in
// magnitude: the symbol's code followed by the value bits, shifted left by 5, with the bit count
// in the low 5 bits. Most coefficients are small, and this skips the size and sign arithmetic.
constexpr int kSmallAc = 32;
struct SmallAcCodes {
  uint32_t entry[16][2 * kSmallAc];  // [run][value + kSmallAc]
};
constexpr SmallAcCodes MakeSmallAcCodes(const HuffmanCodes& ac) {
  SmallAcCodes t{};
  for (int run = 0; run < 16; ++run) {
    for (int value = 1 - kSmallAc; value < kSmallAc; ++value) {
      if (value == 0) continue;
      const int magnitude = value < 0 ? -value : value;
      int size = 0;
      while ((magnitude >> size) != 0) ++size;
      const uint32_t extra =
          static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << size) - 1);
      const int symbol = run * 16 + size;
      const uint32_t bits = (static_cast<uint32_t>(ac.code[symbol]) << size) | extra;
      t.entry[run][value + kSmallAc] = bits << 5 | static_cast<uint32_t>(ac.length[symbol] + size);
    }
  }
  return t;
}

// For every AC symbol (run * 16 + size): its code shifted left by `size` for the value bits,
// shifted left by 5, with the code's length plus `size` in the low 5 bits.
struct AcSymbolCodes {
  uint32_t entry[256];
};
constexpr AcSymbolCodes MakeAcSymbolCodes(const HuffmanCodes& ac) {
  AcSymbolCodes t{};
  for (int symbol = 0; symbol < 256; ++symbol) {
    const int size = symbol & 15;
    t.entry[symbol] = (static_cast<uint32_t>(ac.code[symbol]) << size) << 5 |
                      static_cast<uint32_t>(ac.length[symbol] + size);
  }
  return t;
}

// The tables of one component class.
struct CodingTables {
  HuffmanCodes dc, ac;
  SmallAcCodes small;
  AcSymbolCodes symbols;
};
constexpr CodingTables MakeCodingTables(const HuffmanCodeSet& dc, const HuffmanCodeSet& ac) {
  CodingTables t{MakeCodes(dc), MakeCodes(ac), {}, {}};
  t.small = MakeSmallAcCodes(t.ac);
  t.symbols = MakeAcSymbolCodes(t.ac);
  return t;
}
inline constexpr CodingTables kCodingTables[2] = {MakeCodingTables(kLumaDcCodes, kLumaAcCodes),
                                                  MakeCodingTables(kChromaDcCodes, kChromaAcCodes)};

// For row r of a block and the nonzero pattern of its eight coefficients (bit c: column c),
// the same pattern at the coefficients' zig-zag positions.
struct ZigzagBits {
  uint64_t row[8][256];
};
constexpr ZigzagBits MakeZigzagBits() {
  ZigzagBits z{};
  uint8_t position[64] = {};
  for (int k = 0; k < 64; ++k) position[kZigzag[k]] = static_cast<uint8_t>(k);
  for (int r = 0; r < 8; ++r) {
    for (int pattern = 0; pattern < 256; ++pattern) {
      for (int c = 0; c < 8; ++c) {
        if ((pattern >> c) & 1) z.row[r][pattern] |= uint64_t{1} << position[r * 8 + c];
      }
    }
  }
  return z;
}
inline constexpr ZigzagBits kZigzagBits = MakeZigzagBits();

// Largest magnitudes the tables can code: DC category 11, AC size 10.
constexpr int kMaxDcCategory = 11;
constexpr int kMaxAcSize = 10;

// Reports an impossible coding error through the encoder's log sink.
void LogCodingError(const char* what, int value);

// Bit k set where the coefficient at zig-zag position k (1..63) is not zero.
OVIX_CODER_INLINE uint64_t NonZeroMask(const int16_t coefficients[64]) {
  uint64_t natural = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 16 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 16 * i + 8));
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    natural |= static_cast<uint64_t>(static_cast<uint16_t>(~_mm_movemask_epi8(zeros))) << (16 * i);
  }
#else
  for (int n = 0; n < 64; ++n) natural |= static_cast<uint64_t>(coefficients[n] != 0) << n;
#endif
  uint64_t mask = 0;
  for (int r = 0; r < 8; ++r) mask |= kZigzagBits.row[r][(natural >> (8 * r)) & 0xFF];
  return mask & ~uint64_t{1};
}

// Appends the code of `symbol` followed by the `size` low bits of value (value - 1 when
// negative).
OVIX_CODER_INLINE void AppendSymbol(const HuffmanCodes& codes, int symbol, int32_t value, int size,
                                    JpegBitWriter& w) {
  const uint32_t extra = static_cast<uint32_t>(value + (value >> 31)) & ((1u << size) - 1);
  w.AppendBits((static_cast<uint64_t>(codes.code[symbol]) << size) | extra,
               codes.length[symbol] + size);
}

// Appends the DC difference of a block against the component's predictor, which it updates.
OVIX_CODER_INLINE void AppendDc(int32_t dc, const CodingTables& t, int32_t* predictor,
                                JpegBitWriter& w) {
  int32_t diff = dc - *predictor;
  // The number of bits of |diff|, 0 for 0, without a branch on it: 2 |diff| + 1 has one more.
  int size = 31 - __builtin_clz(2 * static_cast<uint32_t>(diff < 0 ? -diff : diff) + 1);
  if (size > kMaxDcCategory) [[unlikely]] {
    LogCodingError("DC_L_Huffman_coding Error!!! difference", diff);
    const int32_t limit = (1 << kMaxDcCategory) - 1;
    diff = std::clamp(diff, -limit, limit);
    size = kMaxDcCategory;
  }
  // The predictor follows what a decoder reconstructs.
  *predictor += diff;
  AppendSymbol(t.dc, size, diff, size, w);
}

// Appends the AC symbols of a block, calling append_next for each, and its end-of-block code
// unless its last coefficient is not zero. A symbol takes at most 26 bits (a 16-bit code and
// 10 value bits; the DC symbols at most 22), so the writer stores after every second one (the
// first with the DC symbol before it): at most 7 pending bits and two symbols.
template <typename AppendNext>
OVIX_CODER_INLINE void AppendAcSymbols(uint64_t& nonzero, const AppendNext& append_next,
                                       const CodingTables& t, JpegBitWriter& w) {
  const bool ends_with_zeros = nonzero >> 63 == 0;
  while (nonzero != 0) {
    append_next();
    w.Commit();
    if (nonzero == 0) break;
    append_next();
  }
  if (ends_with_zeros) w.AppendBits(t.ac.code[0x00], t.ac.length[0x00]);
  w.Commit();
}

// The Huffman coding of one block's quantised coefficients (natural order) against the
// component's DC predictor, which it updates; `nonzero` as NonZeroMask gives it.
OVIX_CODER_INLINE void CodeBlock(const int16_t coefficients[64], uint64_t nonzero,
                                 const CodingTables& t, int32_t* predictor, JpegBitWriter& w) {
  AppendDc(coefficients[0], t, predictor, w);
  // Entries for values -31..31 of runs of 0..15, indexed by run * 64 + value.
  const uint32_t* small = &t.small.entry[0][kSmallAc];
  int last = 0;
  // Appends the symbol of the next nonzero coefficient (and the runs of sixteen zeros before it,
  // which are stored at once).
  const auto append_next = [&]() __attribute__((always_inline)) {
    const int k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    last = k;
    int32_t value = coefficients[kZigzag[k]];
    if (run >= 16) [[unlikely]] {
      do {
        w.PutCleanBits(t.ac.code[0xF0], t.ac.length[0xF0]);
        run -= 16;
      } while (run >= 16);
    }
    if (static_cast<uint32_t>(value + kSmallAc - 1) < 2 * kSmallAc - 1) [[likely]] {
      const uint32_t e = small[run * 2 * kSmallAc + value];
      w.AppendBits(e >> 5, static_cast<int>(e & 31));
      return;
    }
    // Not zero, so the count needs no test for it.
    int vsize = 32 - __builtin_clz(static_cast<uint32_t>(value < 0 ? -value : value));
    if (vsize > kMaxAcSize) [[unlikely]] {
      LogCodingError("ENCODEL Error!!! coefficient", value);
      const int32_t limit = (1 << kMaxAcSize) - 1;
      value = std::clamp(value, -limit, limit);
      vsize = kMaxAcSize;
    }
    AppendSymbol(t.ac, run * 16 + vsize, value, vsize, w);
  };
  AppendAcSymbols(nonzero, append_next, t, w);
}

// A block's AC coefficients as a SIMD path prepares them, in zig-zag order: for each, 16 times
// its position plus its size, and its value bits (the `size` low bits of the value, or of the
// value minus 1 when negative); bit k of `nonzero` set where the one at position k is not zero.
struct PreparedBlock {
  alignas(64) uint16_t positions[64];
  alignas(64) uint16_t bits[64];
  uint64_t nonzero;
};

// Whether the nonzero bits of a block (as NonZeroMask) have a run of 16 zeros or more before
// one of them, which needs the code for sixteen zeros.
inline bool HasLongRun(uint64_t nonzero) {
  const uint64_t marks = nonzero | 1;  // the run before the first AC coefficient counts from DC
  // Zero positions below the last nonzero one, then those starting 2, 4, 8 and 16 of them.
  uint64_t zeros = ~marks & ((uint64_t{1} << (63 - __builtin_clzll(marks))) - 1);
  zeros &= zeros >> 1;
  zeros &= zeros >> 2;
  zeros &= zeros >> 4;
  zeros &= zeros >> 8;
  return zeros != 0;
}

// As CodeBlock, for a prepared block whose AC values all fit the tables: each symbol is one
// table entry and the prepared value bits. Blocks with a run of 16 zeros (kLongRuns) test each
// run for the code of sixteen zeros.
template <bool kLongRuns>
OVIX_CODER_INLINE void CodePreparedBlock(int16_t dc, const PreparedBlock& p, const CodingTables& t,
                                         int32_t* predictor, JpegBitWriter& w) {
  AppendDc(dc, t, predictor, w);
  uint64_t nonzero = p.nonzero;
  // 16 times the position of the last nonzero coefficient, plus 15: a coefficient's prepared
  // position less this, less 1, is its symbol (run * 16 + size).
  // Machine-word arithmetic throughout, which folds into the table's addressing.
  size_t last = 15;
  const auto append_next = [&]() __attribute__((always_inline)) {
    const size_t k = static_cast<size_t>(__builtin_ctzll(nonzero));
    nonzero &= nonzero - 1;
    const size_t at = p.positions[k];
    size_t symbol = at - last - 1;
    if constexpr (kLongRuns) {
      while (symbol >= 256) {
        w.PutCleanBits(t.ac.code[0xF0], t.ac.length[0xF0]);
        symbol -= 256;
      }
    }
    const uint32_t e = t.symbols.entry[symbol];
    w.AppendBits((e >> 5) | p.bits[k], static_cast<int>(e & 31));
    last = at | 15;
  };
  AppendAcSymbols(nonzero, append_next, t, w);
}

// The entropy-coded data of a picture of an accepted size into `out`, which has room for the
// worst case; returns its length. Convert and Transform are the path's kernels; Prepare, where
// the path has one, makes a PreparedBlock of a block's coefficients (natural order) and says
// whether its AC values all fit the tables.
template <auto Convert, auto Transform, auto Prepare = nullptr>
OVIX_CODER_INLINE uint32_t CodePicture(const uint8_t* pixels, int width, int height,
                                       CodingWork& work, uint8_t* out) {
  McuSamples& mcu = work.mcu;
  JpegBitWriter writer;
  writer.Reset(out);
  int32_t predictors[3] = {0, 0, 0};  // Y, Cb, Cr
  const float* const samples[4] = {mcu.y_left, mcu.y_right, mcu.cb, mcu.cr};
  const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * 3;
  const int units_across = width / 16;
  const int blocks = units_across * (height / 8) * 4;  // Y left, Y right, Cb, Cr per unit
  // Block j + 1 is transformed before block j is coded: the coding of the block before, which
  // does not depend on the transform, runs while its arithmetic finishes.
  // The top row of the next coding unit: the picture's top row is its last in memory, and a
  // band of 8 rows runs towards lower addresses.
  ptrdiff_t unit = (height - 1) * stride;
  int units_left = units_across;  // in the band
  const auto transform = [&](int j) {
    const int b = j & 3;
    if (b == 0) {
      Convert(pixels + unit, -stride, &mcu);
      unit += 48;
      if (--units_left == 0) {
        units_left = units_across;
        unit -= stride * 9;  // back to the band's start, then 8 rows down the picture
      }
    }
    Transform(samples[b], b >= 2 ? *work.chroma : *work.luma, work.coefficients[j & 1]);
  };
  transform(0);
  for (int j = 0; j < blocks; ++j) {
    if (j + 1 < blocks) transform(j + 1);
    const int b = j & 3;
    const CodingTables& tables = kCodingTables[b >= 2];
    int32_t* predictor = &predictors[b < 2 ? 0 : b - 1];
    const int16_t* natural = work.coefficients[j & 1];
    if constexpr (!std::is_null_pointer_v<decltype(Prepare)>) {
      PreparedBlock prepared;
      if (Prepare(natural, &prepared)) [[likely]] {
        if (HasLongRun(prepared.nonzero)) {
          CodePreparedBlock<true>(natural[0], prepared, tables, predictor, writer);
        } else {
          CodePreparedBlock<false>(natural[0], prepared, tables, predictor, writer);
        }
        continue;
      }
    }
    CodeBlock(natural, NonZeroMask(natural), tables, predictor, writer);
  }
  writer.Flush();
  return static_cast<uint32_t>(writer.written());
}

}  // namespace ovix::jpeg
