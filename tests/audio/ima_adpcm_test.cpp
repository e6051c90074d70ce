// The block decoder on blocks whose output was worked out by hand.
#include "audio/ima_adpcm.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace ovix {
namespace {

using Block = std::array<uint8_t, kImaBlockBytes>;

Block MakeBlock(int16_t first, uint16_t index, std::initializer_list<uint8_t> codes,
                uint8_t fill = 0) {
  Block b;
  b.fill(fill);
  b[0] = static_cast<uint8_t>(static_cast<uint16_t>(first) & 0xFF);
  b[1] = static_cast<uint8_t>(static_cast<uint16_t>(first) >> 8);
  b[2] = static_cast<uint8_t>(index & 0xFF);
  b[3] = static_cast<uint8_t>(index >> 8);
  size_t i = 4;
  for (uint8_t c : codes) b[i++] = c;
  return b;
}

struct Decoded {
  std::vector<int16_t> samples;
  ImaDecodeState state;
};

// Decodes into a guarded buffer and checks that exactly 1010 bytes were written.
Decoded Decode(const Block& block) {
  constexpr uint8_t kGuard = 0xA5;
  std::vector<uint8_t> out(kImaDecodedBytes + 16, kGuard);
  ImaDecodeState s{};
  s.source = block.data();
  s.output_length = kImaDecodedBytes;
  s.destination = out.data();
  EXPECT_EQ(DecodeImaBlock(&s), 0);
  for (size_t i = kImaDecodedBytes; i < out.size(); ++i) {
    EXPECT_EQ(out[i], kGuard) << "wrote past the decoded block at " << i;
  }
  Decoded d{{}, s};
  for (int i = 0; i < kImaSamplesPerBlock; ++i) {
    d.samples.push_back(static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8)));
  }
  return d;
}

TEST(ImaAdpcm, TablesHoldTheStandardValues) {
  EXPECT_EQ(kImaStepTable[0], 7);
  EXPECT_EQ(kImaStepTable[1], 8);
  EXPECT_EQ(kImaStepTable[8], 16);
  EXPECT_EQ(kImaStepTable[44], 494);
  EXPECT_EQ(kImaStepTable[87], 29794);
  EXPECT_EQ(kImaStepTable[88], 32767);
  for (int i = 1; i <= kImaMaxStepIndex; ++i) EXPECT_GT(kImaStepTable[i], kImaStepTable[i - 1]);
  const int32_t index[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(kImaIndexTable[c], index[c]) << "code " << c;
}

// Zero codes add step >> 3 and lower the index by one each time: from index 10 the additions
// are 2, 2, 2, 1 x 7, then 0 for ever once the index reaches 0 (step 7).
TEST(ImaAdpcm, ZeroCodesRiseByShrinkingStepsThenHold) {
  const int adds[] = {2, 2, 2, 1, 1, 1, 1, 1, 1, 1};
  for (int16_t first : {int16_t{1000}, int16_t{-1000}, int16_t{-1}}) {
    SCOPED_TRACE(first);
    const Decoded d = Decode(MakeBlock(first, 10, {}));
    EXPECT_EQ(d.samples[0], first);
    int expected = first;
    for (int i = 1; i < kImaSamplesPerBlock; ++i) {
      if (i <= 10) expected += adds[i - 1];
      ASSERT_EQ(d.samples[i], expected) << "sample " << i;
    }
    EXPECT_EQ(d.state.predictor, first + 13);
    EXPECT_EQ(d.state.step_index, 0);
  }
}

// Byte 0x70: low nibble 0 first (+0 at index 0), then 7 (+0+1+3+7 = 11, index 8). Byte 0x8F:
// 15 at step 16 (-(2+4+8+16) = -30, index 16), then 8 at step 34 (-4, index 15). Byte 0x4C:
// 12 at step 31 (-(3+31) = -34, index 17), then 4 at step 37 (+(4+37) = 41, index 19).
TEST(ImaAdpcm, LowNibbleFirstWithShiftAndAddDifferences) {
  const Decoded d = Decode(MakeBlock(0, 0, {0x70, 0x8F, 0x4C}));
  const int16_t expected[] = {0, 0, 11, -19, -23, -57, -16};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(d.samples[i], expected[i]) << i;
  // The rest are zero codes from index 19 (step 45): +5, then index 18 (step 41): +5.
  EXPECT_EQ(d.samples[7], -11);
  EXPECT_EQ(d.samples[8], -6);
}

// At index 88 (step 32767) code 7 adds 4095+8191+16383+32767 = 61436.
TEST(ImaAdpcm, PredictorSaturatesAtBothEnds) {
  const Decoded d = Decode(MakeBlock(32000, 88, {0x77, 0xFF}));
  const int16_t expected[] = {32000, 32767, 32767, 32767 - 61436, -32768,
                              // zero codes: +4095 at index 88, +3724 at index 87
                              -32768 + 4095, -32768 + 4095 + 3724};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(d.samples[i], expected[i]) << i;
}

// Whatever the header says above 88, including a non-zero second byte, decodes as 88; the
// first code shows the step used (code 0 adds step >> 3: 32767 >> 3 = 4095).
TEST(ImaAdpcm, HeaderStepIndexAbove88ActsAs88) {
  const Decoded reference = Decode(MakeBlock(0, 88, {0x00, 0x3A, 0x91}, 0x5C));
  EXPECT_EQ(reference.samples[1], 4095);
  for (uint16_t index : {89, 0x0100, 0x0158, 0x5800, 0xFFFF}) {
    SCOPED_TRACE(index);
    const Decoded d = Decode(MakeBlock(0, index, {0x00, 0x3A, 0x91}, 0x5C));
    EXPECT_EQ(d.samples, reference.samples);
  }
}

TEST(ImaAdpcm, StepIndexStaysWithin0To88) {
  // All 7s drive the index up against 88 and hold it there; all 0s hold it at 0.
  const Decoded up = Decode(MakeBlock(0, 80, {}, 0x77));
  EXPECT_EQ(up.state.step_index, 88);
  EXPECT_EQ(up.samples.back(), 32767);
  const Decoded down = Decode(MakeBlock(-5, 3, {}, 0x00));
  EXPECT_EQ(down.state.step_index, 0);
  EXPECT_EQ(down.samples.back(), -5 + 1 + 1 + 1);  // steps 10, 9, 8 add 1 each, step 7 adds 0

  std::mt19937 rng(7);
  for (int n = 0; n < 200; ++n) {
    Block b;
    for (auto& byte : b) byte = static_cast<uint8_t>(rng());
    const Decoded d = Decode(b);
    EXPECT_GE(d.state.step_index, 0);
    EXPECT_LE(d.state.step_index, 88);
    // Sample 0 is the header, and the state ends on the last sample.
    EXPECT_EQ(d.samples[0], static_cast<int16_t>(b[0] | (b[1] << 8)));
    EXPECT_EQ(d.state.predictor, d.samples.back());
    EXPECT_EQ(d.state.high_code, b[255] >> 4);
    EXPECT_EQ(d.state.low_code, b[255] & 0x0F);
  }
}

TEST(ImaAdpcm, NoStateCarriesOverBetweenBlocks) {
  const Block quiet = MakeBlock(100, 0, {});
  const Decoded before = Decode(quiet);
  Decode(MakeBlock(-30000, 88, {}, 0x99));
  EXPECT_EQ(Decode(quiet).samples, before.samples);
}

}  // namespace
}  // namespace ovix
