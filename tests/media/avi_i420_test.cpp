// The I420 conversion that "IYUV" recordings go through: known colours, picture orientation,
// chroma means, and the vector version giving the portable version's bytes exactly.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "media/i420.h"

namespace ovix {
namespace {

std::vector<uint8_t> Convert(const std::vector<uint8_t>& bgr, int w, int h, I420Simd simd) {
  std::vector<uint8_t> out(I420Size(w, h), 0xEE);
  ConvertBgrToI420(bgr.data(), w, h, out.data(), simd);
  return out;
}

TEST(I420, KnownColoursInEveryVersion) {
  struct Case {
    uint8_t b, g, r;
    uint8_t y, u, v;
  };
  const Case cases[] = {{255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128},
                        {0, 0, 255, 82, 90, 240},       {0, 255, 0, 144, 54, 34},
                        {255, 0, 0, 41, 240, 110},      {128, 128, 128, 126, 128, 128}};
  for (I420Simd simd : {I420Simd::kPortable, I420Simd::kAvx2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(I420SimdName(simd)) + " " + std::to_string(c.b) + "," +
                   std::to_string(c.g) + "," + std::to_string(c.r));
      const int w = 48;  // vector blocks and a portable tail
      const int h = 4;
      std::vector<uint8_t> bgr(w * h * 3);
      for (size_t i = 0; i < bgr.size(); i += 3) {
        bgr[i] = c.b;
        bgr[i + 1] = c.g;
        bgr[i + 2] = c.r;
      }
      const std::vector<uint8_t> out = Convert(bgr, w, h, simd);
      for (int i = 0; i < w * h; ++i) ASSERT_EQ(out[i], c.y) << i;
      for (int i = 0; i < w * h / 4; ++i) {
        ASSERT_EQ(out[w * h + i], c.u) << i;
        ASSERT_EQ(out[w * h * 5 / 4 + i], c.v) << i;
      }
    }
  }
}

TEST(I420, BottomUpPictureComesOutTopDownWithRoundedChromaMeans) {
  const int w = 34;
  const int h = 6;
  std::vector<uint8_t> bgr(w * h * 3, 0);
  // The first row in memory is the picture's bottom row: white.
  for (int x = 0; x < w * 3; ++x) bgr[x] = 255;
  // The top-left 2 x 2 block (the last two rows in memory) holds reds 0, 2, 2, 2: their mean
  // 1.5 rounds to 2, which gives V 129 (a truncated mean, 1, would give 128).
  bgr[(w * (h - 1)) * 3 + 5] = 2;
  bgr[(w * (h - 2)) * 3 + 2] = 2;
  bgr[(w * (h - 2)) * 3 + 5] = 2;
  for (I420Simd simd : {I420Simd::kPortable, I420Simd::kAvx2}) {
    SCOPED_TRACE(I420SimdName(simd));
    const std::vector<uint8_t> out = Convert(bgr, w, h, simd);
    for (int x = 0; x < w; ++x) EXPECT_EQ(out[(h - 1) * w + x], 235);  // bottom row white
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[1], 17);
    EXPECT_EQ(out[w], 17);
    EXPECT_EQ(out[w + 1], 17);
    EXPECT_EQ(out[2], 16);
    const uint8_t* v = out.data() + w * h * 5 / 4;
    EXPECT_EQ(v[0], 129);
    EXPECT_EQ(v[1], 128);
  }
}

TEST(I420, VectorVersionGivesThePortableBytes) {
  if (!I420SimdAvailable(I420Simd::kAvx2)) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 rng(7);
  for (int w : {2, 14, 16, 18, 30, 32, 46, 66, 320, 642}) {
    for (int h : {2, 6, 24}) {
      std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
      for (uint8_t& b : bgr) b = static_cast<uint8_t>(rng());
      // Extremes too: saturated pixels test the 16-bit sums' headroom.
      for (size_t i = 0; i < bgr.size(); i += 7) bgr[i] = (i / 7) % 2 == 0 ? 255 : 0;
      ASSERT_EQ(Convert(bgr, w, h, I420Simd::kAvx2), Convert(bgr, w, h, I420Simd::kPortable))
          << w << "x" << h;
    }
  }
}

}  // namespace
}  // namespace ovix
