#include "video/picture_filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/common/jpeg_scenes.h"
#include "video/filter_kernels.h"

namespace ovix {
namespace {

struct Bgr {
  uint8_t b, g, r;
};

// A picture of width x height pixels (memory order: row 0 first).
struct Picture {
  int width, height;
  std::vector<uint8_t> bytes;
  Picture(int w, int h, Bgr fill = {0, 0, 0}) : width(w), height(h), bytes(size_t(w) * h * 3) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, fill);
  }
  uint8_t* data() { return bytes.data(); }
  void Set(int x, int y, Bgr c) {
    uint8_t* p = &bytes[(size_t(y) * width + x) * 3];
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
  Bgr At(int x, int y) const {
    const uint8_t* p = &bytes[(size_t(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

Picture Random(int w, int h, uint32_t seed) {
  Picture p(w, h);
  std::mt19937 rng(seed);
  for (uint8_t& b : p.bytes) b = static_cast<uint8_t>(rng());
  return p;
}

// One pixel per byte value, grey (B = G = R = i).
Picture AllGreys() {
  Picture p(256, 1);
  for (int i = 0; i < 256; ++i) {
    const uint8_t v = static_cast<uint8_t>(i);
    p.Set(i, 0, {v, v, v});
  }
  return p;
}

std::unique_ptr<FilterState> NewState(FilterSimd simd = FilterSimd::kPortable) {
  return std::make_unique<FilterState>(simd);
}

// The vector paths this processor has.
std::vector<FilterSimd> SimdPaths() {
  std::vector<FilterSimd> paths;
  for (FilterSimd simd : {FilterSimd::kAvx2, FilterSimd::kAvx512}) {
    if (FilterSimdAvailable(simd)) paths.push_back(simd);
  }
  return paths;
}

std::vector<FilterSimd> Paths() {
  std::vector<FilterSimd> paths = SimdPaths();
  paths.insert(paths.begin(), FilterSimd::kPortable);
  return paths;
}

TEST(LumaTables, RoundHalvesUpAndSumToAByte) {
  EXPECT_EQ(kLumaBlue[250], 29);  // 28.5
  EXPECT_EQ(kLumaRed[255] + kLumaGreen[255] + kLumaBlue[255], 255);
  EXPECT_EQ(kLumaRed[100], 30);    // 29.9
  EXPECT_EQ(kLumaGreen[100], 59);  // 58.7
  EXPECT_EQ(kLumaBlue[100], 11);   // 11.4
}

TEST(BrightnessContrast, MapsEveryByteThroughTheToneCurve) {
  struct Case {
    int32_t brightness, contrast;
    uint8_t in, out;
  };
  const Case cases[] = {
      {60, 50, 0, 10},     {60, 50, 100, 110}, {60, 50, 245, 255},  {60, 50, 250, 255},
      {50, 0, 255, 127},   {50, 0, 128, 63},   {50, 100, 100, 149}, {50, 100, 171, 255},
      {50, 100, 170, 254}, {45, 60, 0, 0},     {45, 60, 128, 135},  {45, 60, 255, 255},
      {0, 50, 60, 10},     {0, 50, 49, 0},     {-20, 50, 49, 0},    {150, 50, 210, 255},
      {50, 200, 100, 149},  // contrast above 100 clamps to 100
  };
  for (FilterSimd simd : Paths()) {
    auto state = NewState(simd);
    for (const Case& c : cases) {
      Picture p = AllGreys();
      ApplyBrightnessContrast(*state, p.data(), p.width, p.height, c.brightness, c.contrast);
      const Bgr got = p.At(c.in, 0);
      EXPECT_EQ(got.b, c.out) << FilterSimdName(simd) << " b=" << c.brightness
                              << " c=" << c.contrast << " in=" << int(c.in);
      EXPECT_EQ(got.g, c.out);
      EXPECT_EQ(got.r, c.out);
    }
  }
}

TEST(BrightnessContrast, NeutralLeavesThePictureIdentical) {
  for (FilterSimd simd : Paths()) {
    auto state = NewState(simd);
    const Picture before = Random(37, 11, 1);
    Picture p = before;
    ApplyBrightnessContrast(*state, p.data(), p.width, p.height, 50, 50);
    EXPECT_EQ(p.bytes, before.bytes);
    ApplySaturation(*state, p.data(), p.width, p.height, 50);
    EXPECT_EQ(p.bytes, before.bytes);
  }
}

TEST(Saturation, ScalesColourDifferencesAroundGreen) {
  struct Case {
    int32_t saturation;
    Bgr in, out;
  };
  const Case cases[] = {
      {0, {10, 120, 250}, {120, 120, 120}},  // grey at the green level
      {0, {255, 0, 255}, {0, 0, 0}},
      {100, {100, 120, 200}, {80, 120, 255}},  // differences doubled, clamped
      {65, {116, 120, 124}, {115, 120, 125}},  // -5.2 and 5.2 both toward zero
      {65, {119, 120, 121}, {119, 120, 121}},  // -1.3 -> -1
      {-5, {10, 120, 250}, {120, 120, 120}},   // clamped to 0
      {200, {100, 120, 200}, {80, 120, 255}},  // clamped to 100
  };
  for (FilterSimd simd : Paths()) {
    auto state = NewState(simd);
    for (const Case& c : cases) {
      // Wide enough for the vector path, with the pixel under test among others.
      Picture p(24, 1, c.in);
      ApplySaturation(*state, p.data(), p.width, p.height, c.saturation);
      for (int x : {0, 5, 23}) {
        const Bgr got = p.At(x, 0);
        EXPECT_EQ(got.b, c.out.b) << FilterSimdName(simd) << " s=" << c.saturation << " x=" << x;
        EXPECT_EQ(got.g, c.out.g);
        EXPECT_EQ(got.r, c.out.r);
      }
    }
  }
}

TEST(Levels, StretchesFromEachChannelsBlackPoint) {
  struct Case {
    uint8_t in;
    Bgr out;
  };
  const Case cases[] = {
      {0, {0, 0, 0}},   {2, {0, 0, 0}},         {10, {0, 8, 0}},        {14, {0, 12, 4}},
      {15, {1, 13, 5}}, {254, {254, 254, 254}}, {128, {121, 127, 123}}, {255, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    Picture p(1, 1, {c.in, c.in, c.in});
    ApplyLevels(p.data(), 1, 1);
    const Bgr got = p.At(0, 0);
    EXPECT_EQ(got.b, c.out.b) << "in=" << int(c.in);
    EXPECT_EQ(got.g, c.out.g) << "in=" << int(c.in);
    EXPECT_EQ(got.r, c.out.r) << "in=" << int(c.in);
  }
}

TEST(Sharpness, FlatPicturesAndOuterBordersStay) {
  for (FilterSimd simd : Paths()) {
    auto state = NewState(simd);
    Picture flat(41, 9, {30, 140, 200});
    const Picture before = flat;
    ApplySharpness(*state, flat.data(), flat.width, flat.height, 100);
    EXPECT_EQ(flat.bytes, before.bytes) << FilterSimdName(simd);

    Picture noisy = Random(43, 13, 7);
    const Picture original = noisy;
    ApplySharpness(*state, noisy.data(), noisy.width, noisy.height, 100);
    EXPECT_NE(noisy.bytes, original.bytes);
    for (int y = 0; y < noisy.height; ++y) {
      for (int x = 0; x < noisy.width; ++x) {
        if (x >= 2 && x <= noisy.width - 3 && y >= 2 && y <= noisy.height - 3) continue;
        const Bgr a = noisy.At(x, y), b = original.At(x, y);
        ASSERT_TRUE(a.b == b.b && a.g == b.g && a.r == b.r) << "x=" << x << " y=" << y;
      }
    }
    // Four rows or four columns: nothing to sharpen.
    for (auto [w, h] : {std::pair{4, 30}, std::pair{30, 4}}) {
      Picture small = Random(w, h, 3);
      const Picture kept = small;
      ApplySharpness(*state, small.data(), w, h, 100);
      EXPECT_EQ(small.bytes, kept.bytes);
    }
  }
}

TEST(Sharpness, StepEdgeMovesApartWithArithmeticShift) {
  // Grey 100 | grey 150 (luminance 100 and 150). At k = 80 the bright side gains
  // (50 * 50 * 80) >> 13 = 24 and the dark side loses 25 (the shift rounds down).
  for (FilterSimd simd : Paths()) {
    auto state = NewState(simd);
    Picture p(40, 7, {100, 100, 100});
    for (int y = 0; y < 7; ++y)
      for (int x = 20; x < 40; ++x) p.Set(x, y, {150, 150, 150});
    ApplySharpness(*state, p.data(), p.width, p.height, 80);
    for (int y = 2; y <= 4; ++y) {
      EXPECT_EQ(p.At(18, y).g, 75) << FilterSimdName(simd);
      EXPECT_EQ(p.At(19, y).r, 75);
      EXPECT_EQ(p.At(20, y).b, 174);
      EXPECT_EQ(p.At(21, y).g, 174);
      EXPECT_EQ(p.At(17, y).g, 100);
      EXPECT_EQ(p.At(22, y).g, 150);
    }
    EXPECT_EQ(p.At(19, 1).g, 100);  // outer rows stay
    // Sharpness above 100 acts as 100: (50 * 50 * 100) >> 13 = 30.
    Picture q(40, 7, {100, 100, 100});
    for (int y = 0; y < 7; ++y)
      for (int x = 20; x < 40; ++x) q.Set(x, y, {150, 150, 150});
    ApplySharpness(*state, q.data(), q.width, q.height, 250);
    EXPECT_EQ(q.At(20, 3).g, 180);
  }
}

TEST(Smooth, WorksInPlaceSoTheSpotLeansForward) {
  // One white pixel at (5, 5) on black, 3x3 box. Pixels visited later see already smoothed
  // neighbours, so the spot is not symmetric.
  Picture p(11, 11);
  p.Set(5, 5, {255, 255, 255});
  ApplySmooth(p.data(), 11, 11, 10);
  struct Case {
    int x, y;
    uint8_t value;
  };
  const Case cases[] = {{4, 4, 28}, {5, 4, 31}, {6, 4, 31}, {7, 4, 3},
                        {4, 5, 35}, {5, 5, 42}, {6, 5, 11}, {3, 4, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(p.At(c.x, c.y).g, c.value) << "x=" << c.x << " y=" << c.y;
  }
  EXPECT_NE(p.At(4, 4).g, p.At(6, 4).g);
  EXPECT_NE(p.At(5, 4).g, p.At(5, 6).g);
}

TEST(Smooth, KernelByValueAndEdgesClampToThePicture) {
  // A flat picture stays flat with every kernel (edges repeat the picture's own pixels).
  for (int v : {1, 34, 35, 69, 70, 100, 1000}) {
    Picture p(9, 7, {40, 90, 200});
    const Picture before = p;
    ApplySmooth(p.data(), 9, 7, v);
    EXPECT_EQ(p.bytes, before.bytes) << "v=" << v;
  }
  // One pixel of 160 in the corner: its own smoothed value shows the kernel's weights of the
  // clamped neighbourhood (all taps fall on the corner pixel or zeros).
  struct Case {
    int v;
    uint8_t corner;
  };
  // Box: 4 of 9 taps land on the corner pixel; binomial: 1+2+2+4 = 9 of 16; 5x5: the weights
  // of rows and columns 0..2 of the kernel, 25 of 52.
  const Case cases[] = {{10, 160 * 4 / 9}, {40, 160 * 9 / 16}, {80, 160 * 25 / 52}};
  for (const Case& c : cases) {
    Picture p(6, 6);
    p.Set(0, 0, {160, 160, 160});
    ApplySmooth(p.data(), 6, 6, c.v);
    EXPECT_EQ(p.At(0, 0).b, c.corner) << "v=" << c.v;
  }
  Picture off = Random(5, 5, 2);
  const Picture kept = off;
  ApplySmooth(off.data(), 5, 5, 0);
  EXPECT_EQ(off.bytes, kept.bytes);
}

// ---- White balance ----------------------------------------------------------------------

class WhiteBalance : public ::testing::Test {
 protected:
  std::unique_ptr<FilterState> state = NewState();
  // Runs one picture through white balance; returns the result.
  Picture Run(const Picture& in, int32_t strength) {
    Picture p = in;
    ApplyWhiteBalance(*state, p.data(), p.width, p.height, strength);
    return p;
  }
};

TEST_F(WhiteBalance, GreyPictureGivesNoSamples) {
  // Move the gains away from 1.0 with a tinted picture for one full cycle ...
  const Picture tinted(64, 64, {90, 120, 140});
  for (int i = 0; i < 33; ++i) Run(tinted, 50);
  const WhiteBalanceState& wb = state->white_balance;
  ASSERT_NE(wb.current_blue, 128);
  ASSERT_TRUE(wb.measure);
  // ... then a grey picture measures nothing: the target stays at the current gains. (Counted
  // as samples, grey would pull the targets back to 128.)
  Run(Picture(64, 64, {100, 100, 100}), 50);
  EXPECT_EQ(wb.target_blue, wb.current_blue);
  EXPECT_EQ(wb.target_red, wb.current_red);
}

TEST_F(WhiteBalance, GlidesToTheMeasuredGainsAndNormalisesTheSmallerGain) {
  // Blue weak against green: o = 120 * 128 / 90 = 170, t = 120 * 128 / 140 = 109; weight class
  // of (t >> 5, o >> 5) = (3, 5) is 1. gain_B = sum_G / (sum_B >> 7), gain_R likewise.
  const Picture tinted(64, 64, {90, 120, 140});
  const Picture first = Run(tinted, 50);
  EXPECT_EQ(first.bytes, tinted.bytes);  // frame 0 still applies the old gains
  const WhiteBalanceState& wb = state->white_balance;
  // 256 samples: sum_B = 256 * 90, sum_G = 256 * 120, sum_R = 256 * 140.
  EXPECT_EQ(wb.target_blue, (256 * 120) / ((256 * 90) >> 7));
  EXPECT_EQ(wb.target_red, (256 * 120) / ((256 * 140) >> 7));
  EXPECT_EQ(wb.frame_count, 1u);
  for (int i = 1; i < 32; ++i) Run(tinted, 50);
  // Frame 32: full target. m_R (109) < 128 is the smaller gain: g_G = 16384 / 109 = 150,
  // m_B = 170 * 150 >> 7 = 199, red stays.
  const Picture last = Run(tinted, 50);
  ASSERT_EQ(wb.target_blue, 170);
  ASSERT_EQ(wb.target_red, 109);
  EXPECT_EQ(last.At(0, 0).b, std::min(255, (90 * 199) >> 7));
  EXPECT_EQ(last.At(0, 0).g, std::min(255, (120 * 150) >> 7));
  EXPECT_EQ(last.At(0, 0).r, 140);
  EXPECT_EQ(wb.frame_count, 0u);
  EXPECT_TRUE(wb.measure);
}

TEST_F(WhiteBalance, StrengthZeroResetsAndLeavesThePicture) {
  const Picture tinted(64, 64, {90, 120, 140});
  for (int i = 0; i < 10; ++i) Run(tinted, 50);
  EXPECT_EQ(Run(tinted, 0).bytes, tinted.bytes);
  const WhiteBalanceState& wb = state->white_balance;
  EXPECT_EQ(wb.current_blue, 128);
  EXPECT_EQ(wb.target_red, 128);
  EXPECT_EQ(wb.frame_count, 0u);
  EXPECT_FALSE(wb.measure);
  // The next nonzero strength measures at once.
  Run(tinted, 50);
  EXPECT_EQ(wb.target_blue, 170);
  EXPECT_EQ(Run(tinted, -7).bytes, tinted.bytes);  // negative counts as off
  EXPECT_EQ(wb.target_blue, 128);
}

TEST_F(WhiteBalance, GainReachingZeroPassesThePictureUnchanged) {
  // Pure (255, 1, 1): o = 0, t = 128, weight 128 -> gain_B = 0. Gliding there, the blue gain
  // reaches 0 on frame 32 and stays 0; it would be the divisor of the normalisation. At
  // strength 100 it glides twice as far, through 0 on frame 16 to -128.
  struct Case {
    int32_t strength;
    int first_guarded_frame;
    int64_t final_blue;
  };
  for (const Case& c : {Case{50, 32, 0}, Case{100, 16, -128}}) {
    state = NewState();
    const Picture red_blue(128, 128, {255, 1, 1});
    for (int frame = 0; frame < 100; ++frame) {
      const Picture out = Run(red_blue, c.strength);
      if (frame >= c.first_guarded_frame) {
        ASSERT_EQ(out.bytes, red_blue.bytes) << "strength " << c.strength << " frame " << frame;
      }
    }
    EXPECT_EQ(state->white_balance.current_blue, c.final_blue);
  }
}

// ---- The chain, the vector paths and viewers side by side ---------------------------------

struct ChainCase {
  FilterSettings settings;
  int32_t format;
};

// The chain by single filters, one after another, as the decode thread orders them.
void ChainBySteps(FilterState& state, const ChainCase& c, Picture& p) {
  const FilterSettings& s = c.settings;
  if (s.smooth > 0) ApplySmooth(p.data(), p.width, p.height, s.smooth);
  if (c.format == 5) {
    ApplyLevels(p.data(), p.width, p.height);
    ApplyWhiteBalance(state, p.data(), p.width, p.height, std::min(s.awb * 70 / 100, 70) + 30);
  } else {
    ApplyWhiteBalance(state, p.data(), p.width, p.height, s.awb / 2);
  }
  if (s.sharpness > 0) ApplySharpness(state, p.data(), p.width, p.height, s.sharpness);
  ApplySaturation(state, p.data(), p.width, p.height, s.saturation);
  ApplyBrightnessContrast(state, p.data(), p.width, p.height, s.brightness, s.contrast);
}

const ChainCase kChainCases[] = {
    {{}, 0},                           // the defaults
    {{45, 60, 65, 80, 0, 0}, 5},       // format 5: levels and white balance at 30
    {{50, 50, 50, 0, 0, 0}, 0},        // everything neutral
    {{70, 20, 0, 100, 20, 60}, 1},     // box smoothing, white balance 30
    {{30, 90, 100, 50, 50, 100}, 5},   // binomial, white balance 100
    {{-10, 130, 150, 300, 90, 1}, 2},  // out of range; 5x5; awb 1 is off
    {{50, 50, 20, 1, 0, 7}, 0},
};

TEST(FilterChain, OnePassEqualsTheFiltersOneAfterAnother) {
  const std::vector<uint8_t> scene = test::MakeScene(test::Scene::kStreet, 160, 120, 4);
  for (FilterSimd simd : Paths()) {
    for (const ChainCase& c : kChainCases) {
      auto fused = NewState(simd), steps = NewState(FilterSimd::kPortable);
      for (int frame = 0; frame < 3; ++frame) {
        Picture a(160, 120), b(160, 120);
        a.bytes = scene;
        b.bytes = scene;
        ASSERT_TRUE(ApplyPictureFilters(*fused, c.settings, c.format, a.data(), 160, 120));
        ChainBySteps(*steps, c, b);
        ASSERT_EQ(a.bytes, b.bytes)
            << FilterSimdName(simd) << " case " << (&c - kChainCases) << " frame " << frame;
      }
    }
  }
}

TEST(FilterChain, Format5LevelsAndBalancesEvenWithAwbOff) {
  auto state = NewState();
  FilterSettings s;
  s.sharpness = 0;
  s.saturation = 50;
  s.brightness = s.contrast = 50;
  Picture p(8, 8, {14, 2, 10});
  ASSERT_TRUE(ApplyPictureFilters(*state, s, 5, p.data(), 8, 8));
  EXPECT_EQ(p.At(3, 3).b, 0);
  EXPECT_EQ(p.At(3, 3).g, 0);
  EXPECT_TRUE(state->white_balance.first_use);  // strength 30: not reset
  Picture q(8, 8, {14, 2, 10});
  ASSERT_TRUE(ApplyPictureFilters(*state, s, 0, q.data(), 8, 8));
  EXPECT_EQ(q.At(3, 3).b, 14);                   // other formats: no levels
  EXPECT_FALSE(state->white_balance.first_use);  // awb 0 -> strength 0 resets
}

TEST(FilterChain, RefusesPicturesLargerThanTheSlot) {
  auto state = NewState();
  for (auto [w, h] : {std::pair{721, 10}, std::pair{10, 577}, std::pair{0, 10}}) {
    Picture p(std::max(w, 1), h, {1, 2, 3});
    const Picture kept = p;
    EXPECT_FALSE(ApplyPictureFilters(*state, FilterSettings{}, 0, p.data(), w, h));
    EXPECT_EQ(p.bytes, kept.bytes);
  }
  Picture full(720, 576, {1, 2, 3});
  EXPECT_TRUE(ApplyPictureFilters(*state, FilterSettings{}, 0, full.data(), 720, 576));
}

TEST(FilterSimdPaths, GiveTheSameBytesAsThePortablePath) {
  if (SimdPaths().empty()) GTEST_SKIP() << "no vector path here";
  for (FilterSimd simd : SimdPaths()) {
    SCOPED_TRACE(FilterSimdName(simd));
    auto portable = NewState(FilterSimd::kPortable), vector = NewState(simd);
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
      const int w = 5 + static_cast<int>(rng() % 80), h = 5 + static_cast<int>(rng() % 12);
      const FilterSettings s{static_cast<int32_t>(rng() % 101),
                             static_cast<int32_t>(rng() % 101),
                             static_cast<int32_t>(rng() % 101),
                             static_cast<int32_t>(rng() % 101),
                             0,
                             0};
      // Random bytes, and random pictures with strong edges and saturated colours.
      Picture a = Random(w, h, round);
      if (round % 2 == 1) {
        for (uint8_t& b : a.bytes) b = (b & 1) ? 255 : static_cast<uint8_t>(b & 7);
      }
      Picture b = a;
      ApplyPictureFilters(*portable, s, 0, a.data(), w, h);
      ApplyPictureFilters(*vector, s, 0, b.data(), w, h);
      ASSERT_EQ(a.bytes, b.bytes) << "round " << round << " " << w << "x" << h;
      if (s.sharpness > 0) {
        ASSERT_EQ(0, std::memcmp(portable->luma, vector->luma, size_t(w) * h)) << "round " << round;
      }
    }
    // Camera-wide rows, where the vector paths take many pixels at a time.
    for (int round = 0; round < 12; ++round) {
      const int w = 640 + static_cast<int>(rng() % 81), h = 6;
      const FilterSettings s{static_cast<int32_t>(rng() % 101),
                             static_cast<int32_t>(rng() % 101),
                             static_cast<int32_t>(rng() % 101),
                             1 + static_cast<int32_t>(rng() % 100),
                             0,
                             0};
      Picture a = Random(w, h, 1000 + round);
      Picture b = a;
      ApplyPictureFilters(*portable, s, 0, a.data(), w, h);
      ApplyPictureFilters(*vector, s, 0, b.data(), w, h);
      ASSERT_EQ(a.bytes, b.bytes) << "wide round " << round << " " << w << "x" << h;
    }
    // Every tone and saturation value over every byte.
    for (int32_t v = 0; v <= 100; ++v) {
      for (int32_t b = 0; b <= 100; b += 5) {
        Picture x = Random(256, 3, v * 101 + b);
        for (int i = 0; i < 256; ++i) x.bytes[i] = static_cast<uint8_t>(i);
        Picture y = x;
        ApplyBrightnessContrast(*portable, x.data(), x.width, x.height, b, v);
        ApplyBrightnessContrast(*vector, y.data(), y.width, y.height, b, v);
        ASSERT_EQ(x.bytes, y.bytes) << "brightness " << b << " contrast " << v;
      }
      Picture x = Random(256, 4, v);
      Picture y = x;
      ApplySaturation(*portable, x.data(), x.width, x.height, v);
      ApplySaturation(*vector, y.data(), y.width, y.height, v);
      ASSERT_EQ(x.bytes, y.bytes) << "saturation " << v;
    }
    // Luminance of every value in every channel.
    Picture all(256, 15);
    for (int i = 0; i < 256; ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      for (int y = 0; y < 5; ++y) {
        all.Set(i, y, {v, 0, 0});
        all.Set(i, 5 + y, {0, v, 0});
        all.Set(i, 10 + y, {0, 0, v});
      }
    }
    Picture all2 = all;
    ApplySharpness(*portable, all.data(), all.width, all.height, 100);
    ApplySharpness(*vector, all2.data(), all2.width, all2.height, 100);
    EXPECT_EQ(0, std::memcmp(portable->luma, vector->luma, all.bytes.size() / 3));
    EXPECT_EQ(all.bytes, all2.bytes);
  }
}

// The row kernels one by one, on rows held in buffers of exactly their size (so that a read or
// write past a row's end shows under AddressSanitizer), at every width up to 40 and camera
// widths, where the vector kernels' tails start at every offset. Every pass the pixel kernel
// can be given, with every saturation and every brightness/contrast pair over every byte.
TEST(FilterSimdPaths, RowKernelsMatchThePortableKernelsAtEveryWidth) {
  if (SimdPaths().empty()) GTEST_SKIP() << "no vector path here";
  std::vector<int> widths;
  for (int w = 1; w <= 40; ++w) widths.push_back(w);
  for (int w : {63, 64, 65, 640, 720}) widths.push_back(w);
  const auto random_bytes = [](size_t n, std::mt19937& rng) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
  };
  // Pixel rows start with all 256 greys, so that every byte meets the tone curve.
  const auto pixel_row = [&](int width, std::mt19937& rng) {
    std::vector<uint8_t> row = random_bytes(size_t(width) * 3, rng);
    for (size_t i = 0; i < row.size() && i < 768; ++i) row[i] = static_cast<uint8_t>(i / 3);
    return row;
  };
  const filters::Kernels& portable = *NewState(FilterSimd::kPortable)->kernels;
  for (FilterSimd simd : SimdPaths()) {
    SCOPED_TRACE(FilterSimdName(simd));
    const filters::Kernels& vector = *NewState(simd)->kernels;
    std::mt19937 rng(5);
    for (int width : widths) {
      SCOPED_TRACE("width " + std::to_string(width));
      const std::vector<uint8_t> bgr = random_bytes(size_t(width) * 3, rng);
      std::vector<uint8_t> luma_a(width), luma_b(width);
      portable.luma_row(bgr.data(), luma_a.data(), width);
      vector.luma_row(bgr.data(), luma_b.data(), width);
      ASSERT_EQ(luma_a, luma_b);

      if (width > 4) {
        const std::vector<uint8_t> up = random_bytes(width, rng), row = random_bytes(width, rng),
                                   down = random_bytes(width, rng);
        for (int32_t sharpness = 1; sharpness <= 100; ++sharpness) {
          std::vector<int16_t> delta_a(width, 7), delta_b(width, 7);
          portable.sharpen_deltas(up.data(), row.data(), down.data(), width, sharpness,
                                  delta_a.data());
          vector.sharpen_deltas(up.data(), row.data(), down.data(), width, sharpness,
                                delta_b.data());
          ASSERT_EQ(delta_a, delta_b) << "sharpness " << sharpness;
        }
      }

      // Deltas over the whole range the sharpening gives, and at its ends.
      std::vector<int16_t> delta(width);
      for (int16_t& d : delta) {
        d = static_cast<int16_t>(static_cast<int32_t>(rng() % 6401) - 3200);
      }
      delta[0] = -3175;
      delta[width - 1] = 3175;
      for (int kind = 0; kind < 8; ++kind) {
        const bool sharpen = kind & 4, saturate = kind & 2, tone = kind & 1;
        filters::PixelPass pass;
        if (saturate) filters::SetSaturation(pass, static_cast<int32_t>(rng() % 101));
        if (tone) {
          filters::SetTone(pass, static_cast<int32_t>(rng() % 101),
                           static_cast<int32_t>(rng() % 101));
        }
        std::vector<uint8_t> a = pixel_row(width, rng), b = a;
        portable.pixel_row(a.data(), width, sharpen ? delta.data() : nullptr, pass);
        vector.pixel_row(b.data(), width, sharpen ? delta.data() : nullptr, pass);
        ASSERT_EQ(a, b) << "sharpen " << sharpen << " saturate " << saturate << " tone " << tone;
      }
    }
    // Every setting value, on rows with a tail; the buffers run on past the row, where nothing
    // may change.
    for (int32_t saturation = 0; saturation <= 100; ++saturation) {
      filters::PixelPass pass;
      filters::SetSaturation(pass, saturation);
      std::vector<uint8_t> a = pixel_row(720, rng), b = a;
      portable.pixel_row(a.data(), 710, nullptr, pass);
      vector.pixel_row(b.data(), 710, nullptr, pass);
      ASSERT_EQ(a, b) << "saturation " << saturation;
    }
    for (int32_t brightness = 0; brightness <= 100; ++brightness) {
      for (int32_t contrast = 0; contrast <= 100; ++contrast) {
        filters::PixelPass pass;
        filters::SetTone(pass, brightness, contrast);
        std::vector<uint8_t> a = pixel_row(300, rng), b = a;
        portable.pixel_row(a.data(), 300, nullptr, pass);
        vector.pixel_row(b.data(), 300, nullptr, pass);
        ASSERT_EQ(a, b) << "brightness " << brightness << " contrast " << contrast;
      }
    }
  }
}

TEST(FilterState, ViewersDoNotDisturbEachOther) {
  // Viewer A runs white balance on a tinted picture while viewer B shows grey pictures and
  // sharpens: B's results are what a viewer of its own would give, and A's glide goes on.
  auto a = NewState(), b = NewState(), alone = NewState();
  FilterSettings warm;
  warm.awb = 100;
  const Picture tinted(64, 48, {90, 120, 140});
  const Picture scene = [] {
    Picture p(64, 48);
    p.bytes = test::MakeScene(test::Scene::kPortrait, 64, 48, 2);
    return p;
  }();
  for (int frame = 0; frame < 40; ++frame) {
    Picture pa = tinted, pb = scene, pc = scene;
    ApplyPictureFilters(*a, warm, 0, pa.data(), 64, 48);
    ApplyPictureFilters(*b, FilterSettings{}, 0, pb.data(), 64, 48);
    ApplyPictureFilters(*alone, FilterSettings{}, 0, pc.data(), 64, 48);
    ASSERT_EQ(pb.bytes, pc.bytes) << "frame " << frame;
  }
  EXPECT_NE(a->white_balance.current_blue, 128);
  EXPECT_EQ(b->white_balance.current_blue, 128);
}

}  // namespace
}  // namespace ovix
