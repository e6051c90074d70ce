// The decoder against libjpeg-turbo's fast decode (fast IDCT, upsampling by repetition) on
// camera-profile photographs: the two differ by rounding only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/common/jpeg_fixture.h"
#include "tests/common/jpeg_reference.h"

namespace ovix {
namespace {

class JpegReferenceTest : public test::JpegDecoderTest {};

// Share of samples that differ by at most `tolerance`.
double ShareWithin(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += std::abs(a[i] - b[i]) <= tolerance;
  return static_cast<double>(n) / static_cast<double>(a.size());
}

// Both decoders round differently in the transform (and libjpeg-turbo rounds its colour
// conversion where ours truncates), so single samples of busy, strongly quantised blocks can
// part by more; the bulk stays within four levels.
TEST_F(JpegReferenceTest, PhotographsMatchLibjpegTurboWithinRounding) {
  std::printf("%-32s %8s %8s %8s %s\n", "picture", "bytes", "PSNR dB", "<=4 (%)", "max diff");
  for (const test::CameraPicture& pic : test::PhotoCorpus()) {
    const std::vector<uint8_t> ours = Decode(pic.jpeg, pic.width, pic.height);
    const std::vector<uint8_t> ref = test::TurboDecodeFast(pic.jpeg);
    ASSERT_EQ(ref.size(), ours.size()) << pic.name;
    const double psnr = test::Psnr(ours, ref);
    const int max = test::MaxAbsDiff(ours, ref);
    const double within = ShareWithin(ours, ref, 4);
    std::printf("%-32s %8zu %8.2f %8.3f %d\n", pic.name.c_str(), pic.jpeg.size(), psnr,
                100 * within, max);
    EXPECT_GT(psnr, 44.0) << pic.name;
    EXPECT_GT(within, 0.99) << pic.name;
    EXPECT_LE(max, 32) << pic.name;
  }
}

}  // namespace
}  // namespace ovix
