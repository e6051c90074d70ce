// Block arithmetic: the fixed tables, the transform against the exact inverse DCT, the SIMD
// paths against the portable one, the scalar arithmetic, and the mend of the 16-bit overflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "jpeg/jpeg_kernels.h"
#include "jpeg/jpeg_state.h"
#include "jpeg/jpeg_tables.h"
#include "tests/common/jpeg_fixture.h"

namespace ovix {
namespace {

using test::Chroma;
using test::Scene;

constexpr int32_t kExpectedPrescale[64] = {
    32, 23, 24, 27,  32, 40, 59, 115, 23, 16, 17,  19,  23,  29, 42, 83, 24,  17,  18,  20,  24, 31,
    45, 88, 27, 19,  20, 23, 27, 34,  50, 98, 32,  23,  24,  27, 32, 40, 59,  115, 40,  29,  31, 34,
    40, 51, 75, 147, 59, 42, 45, 50,  59, 75, 109, 214, 115, 83, 88, 98, 115, 147, 214, 420,
};

// Checks the prescale table against a fixed copy. Also checks that the runtime-computed IDCT
// constants equal the compile-time kK1..kK4, and pins those values, so a change on either side
// fails.
TEST(JpegTables, PrescaleAndConstantsFromSinglePrecisionCosines) {
  int32_t p[64];
  jpeg::ComputePrescale(p);
  EXPECT_TRUE(std::equal(p, p + 64, kExpectedPrescale));
  int32_t k[4];
  jpeg::ComputeIdctConstants(k);
  EXPECT_EQ(k[0], jpeg::kK1);
  EXPECT_EQ(k[1], jpeg::kK2);
  EXPECT_EQ(k[2], jpeg::kK3);
  EXPECT_EQ(k[3], jpeg::kK4);
  EXPECT_EQ(jpeg::kK1, 668);
  EXPECT_EQ(jpeg::kK2, 276);
  EXPECT_EQ(jpeg::kK3, 194);
  EXPECT_EQ(jpeg::kK4, 362);
}

// For each position, the inverse table maps the zigzag entry back to k, and the guarded table
// agrees on the first 64 entries. Squares are numbered row * 8 + column, so a / 8 is the row and a
// % 8 the column.
TEST(JpegTables, ZigzagWalksTheBlockAndItsInverseUndoesIt) {
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(jpeg::kInverseZigzag[jpeg::kZigzag[k]], k);
    EXPECT_EQ(jpeg::kZigzagGuarded[k], jpeg::kZigzag[k]);
    if (k > 0) {  // each step moves to a neighbour, diagonally or along an edge
      const int a = jpeg::kZigzag[k - 1], b = jpeg::kZigzag[k];
      EXPECT_LE(std::abs(a / 8 - b / 8), 1);
      EXPECT_LE(std::abs(a % 8 - b % 8), 1);
    }
  }
}

// The decoder's fixed tables are the ones libjpeg-turbo writes into its DHT segments.
TEST(JpegTables, HuffmanTablesAreTheStandardOnes) {
  const test::CameraPicture pic = test::MakeCameraPicture(Scene::kStreet, 16, 16, Chroma::k420, 75);
  const std::vector<uint8_t>& j = pic.jpeg;
  const jpeg::HuffmanCodeSet* sets[2][2] = {{&jpeg::kLumaDcCodes, &jpeg::kChromaDcCodes},
                                            {&jpeg::kLumaAcCodes, &jpeg::kChromaAcCodes}};
  int seen = 0;
  for (const test::Segment& s : test::ListSegments(j)) {
    // 0xC4 is the DHT marker. Starting at offset + 4 skips the marker and its two length bytes to
    // reach the first table.
    if (s.marker != 0xC4) continue;
    size_t p = s.offset + 4;
    while (p < s.offset + s.size) {
      // The high nibble of the table's first byte is its class (0 DC, 1 AC) and the low nibble its
      // id, which select the entry in `sets`. For example, 0x11 picks kChromaAcCodes.
      const int cls = j[p] >> 4, id = j[p] & 15;
      const jpeg::HuffmanCodeSet& set = *sets[cls][id];
      int n = 0;
      for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(j[p + 1 + i], set.bits[i]) << cls << id;
        n += j[p + 1 + i];
      }
      // A fatal check, so a wrong count stops the test before the value loop reads beyond the
      // set's values.
      ASSERT_EQ(n, set.count);
      for (int i = 0; i < n; ++i) EXPECT_EQ(j[p + 17 + i], set.values[i]) << cls << id << i;
      // Each table takes 1 + 16 + n bytes, and one segment may hold several tables back to back.
      p += 17 + n;
      ++seen;
    }
  }
  // Exactly four tables are expected: DC and AC for luma and for chroma.
  EXPECT_EQ(seen, 4);
}

// ---- Transform -----------------------------------------------------------------------------

struct Block {
  // The coefficients and quantisers are 32-byte aligned for the SIMD kernels. The quantisers are
  // kept both as 16-bit values for the vector paths and as 32-bit values for TransformScalar.
  alignas(32) int16_t coef[jpeg::kCoefStride] = {};
  alignas(32) int16_t quant[64] = {};
  jpeg::Prescale prescale = {};
  int32_t prescale32[64] = {};
  int32_t quant32[64] = {};
  // Every arithmetic draws on one prescale table, copied into both widths. The quantisers start at
  // zero until SetQuant fills them.
  Block() {
    jpeg::ComputePrescale(prescale32);
    for (int n = 0; n < 64; ++n) {
      prescale.p16[n] = static_cast<int16_t>(prescale32[n]);
      prescale.p32[n] = prescale32[n];
    }
  }
  // Writes both widths together so the 16-bit and 32-bit arithmetics always see the same
  // quantiser.
  void SetQuant(int n, int q) {
    quant[n] = static_cast<int16_t>(q);
    quant32[n] = q;
  }
};

// Lists only the paths JpegSimdAvailable reports for the running CPU, in order from portable to
// the widest.
std::vector<JpegSimd> SimdPaths() {
  std::vector<JpegSimd> paths;
  for (JpegSimd s : {JpegSimd::kPortable, JpegSimd::kSse2, JpegSimd::kAvx2, JpegSimd::kAvx512}) {
    if (JpegSimdAvailable(s)) paths.push_back(s);
  }
  return paths;
}

const jpeg::Kernels& KernelsOf(JpegSimd s) {
  switch (s) {
    case JpegSimd::kSse2:
      return *jpeg::Sse2Kernels();
    case JpegSimd::kAvx2:
      return *jpeg::Avx2Kernels();
    case JpegSimd::kAvx512:
      return *jpeg::Avx512Kernels();
    default:
      return jpeg::kPortableKernels;
  }
}

// The exact inverse DCT of dequantised coefficients, in sample units with the level shift.
void ExactIdct(const double* f, double* out) {
  // Sums all 64 cosine products for each sample with no fast factorisation, so it is slow but
  // serves as the reference.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
          const double cu = u == 0 ? std::sqrt(0.5) : 1.0, cv = v == 0 ? std::sqrt(0.5) : 1.0;
          s += cu * cv * f[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
               std::cos((2 * y + 1) * v * M_PI / 16);
        }
      }
      // With the sqrt(0.5) weights, dividing by 4 normalises the sum. For example, f[0] = 8 alone
      // gives 0.5 × 8 / 4 + 128 = 129.
      out[y * 8 + x] = s / 4 + 128;
    }
  }
}

// Every arithmetic stays within a few levels of the exact inverse DCT (the 8-bit constants
// cost that much) on busy blocks whose magnitudes fall with frequency.
TEST(JpegTransform, EveryArithmeticFollowsTheExactInverseDct) {
  std::mt19937 rng(7);
  double worst[3] = {0, 0, 0}, sum[3] = {0, 0, 0};
  int samples = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    Block b;
    double f[64];
    for (int n = 0; n < 64; ++n) {
      const int u = n % 8, v = n / 8;
      // The DC coefficient spans ±1000, and the AC span shrinks with frequency. For example, u =
      // 3, v = 2 gives 600 / 6 = 100.
      const int range = n == 0 ? 1000 : 600 / (1 + u + v);
      const int q = 1 + static_cast<int>(rng() % 8);
      // Drawing within ±range / q keeps the dequantised value inside ±range. For example, range
      // 100 with q = 7 draws c from −14..14, which dequantises to at most ±98.
      const int c = static_cast<int>(rng() % (2 * range / q + 1)) - range / q;
      // About a third of the positions get a coefficient, and the rest stay zero.
      b.coef[n] = static_cast<int16_t>(rng() % 3 == 0 ? c : 0);
      b.SetQuant(n, q);
      f[n] = b.coef[n] * q;
    }
    double exact[64];
    ExactIdct(f, exact);
    for (int a = 0; a < 3; ++a) {
      Block c = b;
      int32_t out[64];
      // The three arithmetics compared are the portable vector kernel, the narrow 16-bit one, and
      // the scalar one, which takes the DC coefficient as a separate argument.
      if (a == 0) jpeg::kPortableKernels.transform(c.coef, c.quant, c.prescale, out, 32768);
      if (a == 1) jpeg::TransformNarrow(c.coef, c.quant, c.prescale, out, 32768);
      if (a == 2) jpeg::TransformScalar(c.coef, c.coef[0], c.quant32, c.prescale32, out, 32768);
      for (int n = 0; n < 64; ++n) {
        // Outputs carry 8 fraction bits, so dividing by 256 gives levels. The level argument 32768
        // is 128 × 256, matching ExactIdct's +128.
        const double e = std::fabs(out[n] / 256.0 - exact[n]);
        worst[a] = std::max(worst[a], e);
        sum[a] += e;
      }
      // Every transform must zero the coefficients it consumed, ready for the next block.
      EXPECT_EQ(std::count(c.coef, c.coef + 64, 0), 64);  // the block is left cleared
    }
    samples += 64;
  }
  for (int a = 0; a < 3; ++a) {
    std::printf("arithmetic %d: worst %.2f, mean %.3f levels\n", a, worst[a], sum[a] / samples);
    EXPECT_LT(worst[a], 6.0) << a;
    EXPECT_LT(sum[a] / samples, 1.0) << a;
  }
}

// A block with only a DC coefficient F gives 32 x F x q + 32768 everywhere.
TEST(JpegTransform, DcOnlyBlockIsScaledDcPlusLevel) {
  for (const int f : {0, 1, -1, 37, -200, 1023, -1024}) {
    for (const int q : {1, 5, 16, 31}) {
      Block b;
      b.SetQuant(0, q);
      // For example, f = 37 and q = 5 give 32 × 185 + 32768 = 38688, which is 23.125 + 128 levels
      // after dividing by 256.
      const int32_t expected = 32 * f * q + 32768;
      for (JpegSimd s : SimdPaths()) {
        Block c = b;
        c.coef[0] = static_cast<int16_t>(f);
        int32_t out[64];
        KernelsOf(s).transform(c.coef, c.quant, c.prescale, out, 32768);
        EXPECT_EQ(std::count(out, out + 64, expected), 64) << f << " " << q << JpegSimdName(s);
      }
      Block c = b;
      c.coef[0] = static_cast<int16_t>(f);
      int32_t out[64];
      jpeg::TransformNarrow(c.coef, c.quant, c.prescale, out, 32768);
      EXPECT_EQ(std::count(out, out + 64, expected), 64);
      // TransformNarrow cleared the block, so the DC coefficient is written again before the
      // scalar run.
      c.coef[0] = static_cast<int16_t>(f);
      jpeg::TransformScalar(c.coef, f, c.quant32, c.prescale32, out, 32768);
      EXPECT_EQ(std::count(out, out + 64, expected), 64);
    }
  }
}

// The SIMD kernels give the portable results bit for bit, also where 16-bit dequantisation and
// 32-bit sums wrap and where the colour values overflow.
TEST(JpegTransform, SimdKernelsMatchThePortableOnes) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 3000; ++trial) {
    Block b;
    // Odd trials use any 16-bit coefficient and quantisers up to 255, so dequantisation and sums
    // wrap. Even trials stay within ±200 and quantisers below 32.
    const bool wild = trial % 2 == 1;
    for (int n = 0; n < 64; ++n) {
      b.coef[n] = static_cast<int16_t>(wild ? static_cast<int>(rng() & 0xFFFF) - 32768
                                            : static_cast<int>(rng() % 401) - 200);
      b.SetQuant(n, static_cast<int>(rng() % (wild ? 256 : 32)));
    }
    // Every third trial uses level 0, the value the chroma blocks use, and the rest use 32768.
    const int32_t level = trial % 3 == 0 ? 0 : 32768;
    Block ref_block = b;
    int32_t ref[64];
    jpeg::kPortableKernels.transform(ref_block.coef, ref_block.quant, ref_block.prescale, ref,
                                     level);
    for (JpegSimd s : SimdPaths()) {
      Block c = b;
      int32_t out[64];
      KernelsOf(s).transform(c.coef, c.quant, c.prescale, out, level);
      ASSERT_TRUE(std::equal(out, out + 64, ref)) << JpegSimdName(s) << " trial " << trial;
      ASSERT_EQ(std::count(c.coef, c.coef + 64, 0), 64);
    }
    // The shortcut for blocks with coefficients in rows and columns 0..3 only.
    for (int n = 0; n < 64; ++n) {
      // Bit 0x04 of n is column bit 2 and bit 0x20 is row bit 2, so this clears every position
      // with a row or column of 4 or more. For example, n = 12 (row 1, column 4) is cleared, while
      // n = 27 (row 3, column 3) is kept.
      if ((n & 0x24) != 0) b.coef[n] = 0;
    }
    ref_block = b;
    jpeg::kPortableKernels.transform(ref_block.coef, ref_block.quant, ref_block.prescale, ref,
                                     level);
    for (JpegSimd s : SimdPaths()) {
      Block c = b;
      int32_t out[64];
      // On such blocks transform_corner must give exactly what the full portable transform gives.
      KernelsOf(s).transform_corner(c.coef, c.quant, c.prescale, out, level);
      ASSERT_TRUE(std::equal(out, out + 64, ref)) << JpegSimdName(s) << " corner " << trial;
      ASSERT_EQ(std::count(c.coef, c.coef + 64, 0), 64);
    }
  }
  for (int trial = 0; trial < 3000; ++trial) {
    // One convert call takes two 8 × 8 luma blocks side by side, making 16 pixels a row, plus one
    // Cb and one Cr block.
    alignas(32) int32_t y_left[64], y_right[64], cb[64], cr[64];
    const bool wild = trial % 2 == 1;
    for (int32_t* a : {y_left, y_right}) {
      for (int n = 0; n < 64; ++n) {
        a[n] = wild ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 80000) - 8000;
      }
    }
    for (int32_t* a : {cb, cr}) {
      for (int n = 0; n < 64; ++n) {
        a[n] = wild ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 70000) - 35000;
      }
    }
    const int vshift = trial % 2;
    uint8_t ref[8 * 48];
    jpeg::kPortableKernels.convert(y_left, y_right, cb, cr, vshift, ref, 48);
    for (JpegSimd s : SimdPaths()) {
      // The 16 extra bytes are filled with 0xEE, so a write past 8 rows of 48 bytes (16 pixels ×
      // 3) shows in the sentinel.
      uint8_t out[8 * 48 + 16];
      std::memset(out, 0xEE, sizeof(out));
      KernelsOf(s).convert(y_left, y_right, cb, cr, vshift, out, 48);
      ASSERT_EQ(std::memcmp(out, ref, sizeof(ref)), 0) << JpegSimdName(s) << " trial " << trial;
      ASSERT_EQ(out[8 * 48], 0xEE);
    }
  }
}

// Paths that go from coefficients to pixels a whole unit at a time give the bytes of the
// portable transform and conversion block by block, whatever mix of shapes the blocks have (the
// blocks transformed together take the larger shape's arithmetic), in both layouts and where
// values wrap; they leave the blocks cleared and DC-only.
TEST(JpegTransform, WholeUnitsMatchBlockByBlock) {
  // D, C and F mark a block as DC only, coefficients in the top-left 4 × 4 only, or full.
  constexpr uint8_t D = jpeg::kShapeDcOnly, C = jpeg::kShapeCorner, F = jpeg::kShapeFull;
  struct Case {
    bool layout420;
    uint8_t shapes[6];  // Y0..Y3, Cb, Cr (Y2, Y3 unused in layout 422)
  };
  const Case cases[] = {
      {true, {F, F, F, F, F, F}},  {true, {D, D, D, D, D, D}},  {true, {C, C, C, C, C, C}},
      {true, {D, F, C, D, D, C}},  {true, {C, D, F, C, F, D}},  {true, {F, C, D, D, C, F}},
      {false, {F, F, D, D, F, F}}, {false, {D, C, D, D, D, D}}, {false, {C, F, D, D, C, D}},
  };
  std::mt19937 rng(23);
  for (JpegSimd s : SimdPaths()) {
    const jpeg::Kernels& k = KernelsOf(s);
    // Kernel sets without a whole-unit path are skipped.
    if (k.unit == nullptr) continue;
    for (const Case& c : cases) {
      for (int trial = 0; trial < 60; ++trial) {
        const bool wild = trial % 3 == 2;
        alignas(64) int16_t coef[6][jpeg::kCoefStride] = {};
        alignas(32) int16_t quant[2][64];
        for (int n = 0; n < 64; ++n) {
          for (int t = 0; t < 2; ++t)
            quant[t][n] = static_cast<int16_t>(1 + rng() % (wild ? 255 : 24));
        }
        uint8_t shapes[6];
        const int luma_blocks = c.layout420 ? 4 : 2;
        for (int b = 0; b < 6; ++b) {
          // In layout 422, the blocks between the luma count and kCb are unused. They are marked
          // DC only and left all zero.
          shapes[b] = b < luma_blocks || b >= jpeg::kCb ? c.shapes[b] : D;
          if (b >= luma_blocks && b < jpeg::kCb) continue;
          for (int n = 0; n < 64; ++n) {
            // A coefficient may sit at DC on any block, anywhere on an F block, and only in the
            // top-left 4 × 4 on a C block. About half the allowed AC positions get one.
            const bool allowed = n == 0 || shapes[b] == F || (shapes[b] == C && (n & 0x24) == 0);
            if (!allowed || (n > 0 && rng() % 2 == 0)) continue;
            coef[b][n] = static_cast<int16_t>(wild ? static_cast<int>(rng() & 0xFFFF) - 32768
                                                   : static_cast<int>(rng() % 301) - 150);
          }
        }
        // Block by block on the portable path.
        const Block ref;
        alignas(32) int32_t samples[6][64];
        for (int b = 0; b < 6; ++b) {
          int16_t copy[jpeg::kCoefStride];
          std::memcpy(copy, coef[b], sizeof(copy));
          const bool chroma = b >= jpeg::kCb;
          // Chroma blocks use level 0 and luma blocks 32768, as the unit path does.
          jpeg::kPortableKernels.transform(copy, quant[chroma ? 1 : 0], ref.prescale, samples[b],
                                           chroma ? 0 : 32768);
        }
        uint8_t expected[16 * 48];
        const int32_t *cb = samples[jpeg::kCb], *cr = samples[jpeg::kCr];
        // The first call makes the top 8 rows from Y0 and Y1. The second makes the bottom 8 rows
        // from Y2 and Y3 with the chroma starting at row 4 (offset 32). In 422 only the first 8
        // rows are compared.
        jpeg::kPortableKernels.convert(samples[0], samples[1], cb, cr, c.layout420 ? 1 : 0,
                                       expected, 48);
        jpeg::kPortableKernels.convert(samples[2], samples[3], cb + 32, cr + 32, 1,
                                       expected + 8 * 48, 48);
        const int rows = c.layout420 ? 16 : 8;

        uint8_t out[16 * 48 + 16];
        std::memset(out, 0xEE, sizeof(out));
        // All six blocks lie back to back in `coef`, so the first block's address reaches all of
        // them.
        k.unit(coef[0], shapes, c.layout420, quant[0], quant[1], ref.prescale, out, 48);
        const std::string where = std::string(JpegSimdName(s)) + " case " +
                                  std::to_string(&c - cases) + " trial " + std::to_string(trial);
        ASSERT_EQ(std::memcmp(out, expected, rows * 48), 0) << where;
        ASSERT_EQ(out[rows * 48], 0xEE) << where;
        for (int b = 0; b < 6; ++b) {
          ASSERT_EQ(std::count(coef[b], coef[b] + 64, 0), 64) << where << " block " << b;
          // After the unit call, every block's shape must be back to DC only, matching its cleared
          // coefficients.
          ASSERT_EQ(shapes[b], D) << where << " block " << b;
        }
      }
    }
  }
}

// Colour conversion and chroma doubling: pixel (c, r) takes luma (c, r) and the chroma sample
// (c / 2, r >> vshift), converted with arithmetic shifts and clamped.
TEST(JpegTransform, ConversionDoublesChromaAndClamps) {
  std::mt19937 rng(5);
  alignas(32) int32_t y_left[64], y_right[64], cb[64], cr[64];
  for (int n = 0; n < 64; ++n) {
    y_left[n] = static_cast<int32_t>(rng() % 90000) - 12000;
    y_right[n] = static_cast<int32_t>(rng() % 90000) - 12000;
    cb[n] = static_cast<int32_t>(rng() % 66000) - 33000;
    cr[n] = static_cast<int32_t>(rng() % 66000) - 33000;
  }
  // Computed in 64 bits, so the expected bytes never overflow, even on inputs where the kernels'
  // own arithmetic might.
  const auto clamp = [](int64_t v) { return static_cast<int>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  for (int vshift : {0, 1}) {
    for (JpegSimd s : SimdPaths()) {
      uint8_t out[8 * 48];
      KernelsOf(s).convert(y_left, y_right, cb, cr, vshift, out, 48);
      for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 16; ++c) {
          const int64_t y = c < 8 ? y_left[r * 8 + c] : y_right[r * 8 + c - 8];
          // Chroma is halved across and shifted down. For example, c = 13, r = 5 with vshift 1
          // reads chroma index 2 × 8 + 6 = 22.
          const int64_t u = cb[(r >> vshift) * 8 + c / 2], v = cr[(r >> vshift) * 8 + c / 2];
          const uint8_t* p = &out[r * 48 + c * 3];
          // Kernels must match to the byte, including negative sums, where >> rounds toward minus
          // infinity before the clamp.
          ASSERT_EQ(p[0], clamp((256 * y + 453 * u) >> 16)) << r << " " << c;
          ASSERT_EQ(p[1], clamp((256 * y - 88 * u - 182 * v) >> 16)) << r << " " << c;
          ASSERT_EQ(p[2], clamp((256 * y + 358 * v) >> 16)) << r << " " << c;
        }
      }
    }
  }
}

// ---- Whole pictures --------------------------------------------------------------------------

class JpegArithmeticTest : public test::JpegDecoderTest {};

// Each picture is decoded once on the portable path as the reference, then on every available
// path, in both row orders.
TEST_F(JpegArithmeticTest, EverySimdPathGivesTheSameBytes) {
  std::vector<const test::CameraPicture*> pics;
  for (const test::CameraPicture& p : test::PhotoCorpus()) pics.push_back(&p);
  for (const test::CameraPicture& p : test::SmallCorpus()) pics.push_back(&p);
  for (const test::CameraPicture* pic : pics) {
    for (bool bottom_up : {true, false}) {
      ASSERT_TRUE(SelectJpegSimd(JpegSimd::kPortable));
      const std::vector<uint8_t> portable = Decode(pic->jpeg, pic->width, pic->height, bottom_up);
      for (JpegSimd s : SimdPaths()) {
        ASSERT_TRUE(SelectJpegSimd(s));
        EXPECT_TRUE(Decode(pic->jpeg, pic->width, pic->height, bottom_up) == portable)
            << pic->name << " " << JpegSimdName(s);
      }
    }
  }
}

TEST_F(JpegArithmeticTest, ScalarArithmeticAgreesWithinRounding) {
  for (const test::CameraPicture& pic : test::PhotoCorpus()) {
    const std::vector<uint8_t> vector = Decode(pic.jpeg, pic.width, pic.height);
    // The arithmetic is switched back to kVector right after, so the next picture's first decode
    // again uses kVector.
    SelectJpegArithmetic(JpegArithmetic::kScalar);
    const std::vector<uint8_t> scalar = Decode(pic.jpeg, pic.width, pic.height);
    SelectJpegArithmetic(JpegArithmetic::kVector);
    EXPECT_LE(test::MaxAbsDiff(scalar, vector), 2) << pic.name;
    EXPECT_GT(test::Psnr(scalar, vector), 55.0) << pic.name;
  }
}

// Where v >> 1 stays within 16 bits the mended arithmetic is the 16-bit one, byte for byte.
TEST_F(JpegArithmeticTest, MendedArithmeticKeepsTheVectorResults) {
  for (const test::CameraPicture& pic : test::PhotoCorpus()) {
    const std::vector<uint8_t> mended = Decode(pic.jpeg, pic.width, pic.height);
    // The decode just before ran under kVector, the mode every test here restores. That is the
    // mended arithmetic compared with kVectorNarrow.
    SelectJpegArithmetic(JpegArithmetic::kVectorNarrow);
    EXPECT_TRUE(Decode(pic.jpeg, pic.width, pic.height) == mended) << pic.name;
    SelectJpegArithmetic(JpegArithmetic::kVector);
  }
}

// One-pixel checkerboards and stripes drive v >> 1 out of the 16-bit range: the 16-bit
// arithmetic turns them into noise, the mended one decodes them.
TEST_F(JpegArithmeticTest, MendedArithmeticDecodesExtremePatterns) {
  for (Scene scene : {Scene::kCheckerboard, Scene::kStripes}) {
    for (int q : {30, 50, 75, 85, 95, 100}) {
      // Each scene is encoded as a 64 × 32 4:2:0 picture at each listed quality.
      const test::CameraPicture pic = test::MakeCameraPicture(scene, 64, 32, Chroma::k420, q);
      const std::vector<uint8_t> mended = Decode(pic.jpeg, pic.width, pic.height);
      SelectJpegArithmetic(JpegArithmetic::kVectorNarrow);
      const std::vector<uint8_t> narrow = Decode(pic.jpeg, pic.width, pic.height);
      SelectJpegArithmetic(JpegArithmetic::kVector);
      // Against libjpeg-turbo's accurate decode, which has no such overflow.
      const std::vector<uint8_t> exact = test::TurboDecodeAccurate(pic.jpeg);
      EXPECT_GT(test::Psnr(mended, exact), 40.0) << pic.name;
      EXPECT_LE(test::MaxAbsDiff(mended, exact), 8) << pic.name;
      // The narrow arithmetic must miss by more than 150 levels somewhere. This shows the overflow
      // really occurs in these pictures, so the first two checks test the mend rather than an easy
      // case.
      EXPECT_GT(test::MaxAbsDiff(narrow, exact), 150) << pic.name;
    }
  }
}

}  // namespace
}  // namespace ovix
