// The decode thread's default filter chain (sharpness 80, saturation 65, brightness 45,
// contrast 60) against our own decode of the same 640x480 camera picture. FilterRatio/<path>
// times decode and filters alternately in one loop and reports ratio = filters / decode.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "jpeg/jpeg_decoder.h"
#include "tests/common/jpeg_scenes.h"
#include "video/picture_filters.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

const std::vector<uint8_t>& Frame() {
  static const std::vector<uint8_t> jpeg =
      ovix::test::MakeCameraPicture(ovix::test::Scene::kStreet, kWidth, kHeight,
                                    ovix::test::Chroma::k420, 80)
          .jpeg;
  return jpeg;
}

using ovix::bench::ThreadNs;

// Decode, then filter the decoded picture in place, as the decode thread does with each frame.
void BM_FilterRatio(benchmark::State& state, ovix::FilterSimd simd) {
  if (!ovix::FilterSimdAvailable(simd)) {
    state.SkipWithError("path not available here");
    return;
  }
  const std::vector<uint8_t>& jpeg = Frame();
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3);
  const auto filters = std::make_unique<ovix::FilterState>(simd);
  const ovix::FilterSettings defaults;
  ovix::AttachJpegDecoder();
  int64_t decode = 0, filter = 0;
  for (auto _ : state) {
    const int64_t t0 = ThreadNs();
    if (ovix::DecodeJpeg(jpeg.data(), static_cast<uint32_t>(jpeg.size()), picture.data(),
                         static_cast<uint32_t>(picture.size()), 1, 0) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    const int64_t t1 = ThreadNs();
    ovix::ApplyPictureFilters(*filters, defaults, 0, picture.data(), kWidth, kHeight);
    const int64_t t2 = ThreadNs();
    decode += t1 - t0;
    filter += t2 - t1;
    benchmark::DoNotOptimize(picture.data());
  }
  ovix::DetachJpegDecoder();
  ovix::bench::ReportPair(state, "decode_us", decode, "filter_us", filter,
                          static_cast<double>(state.iterations()));
}

int Register() {
  for (ovix::FilterSimd simd :
       {ovix::FilterSimd::kPortable, ovix::FilterSimd::kAvx2, ovix::FilterSimd::kAvx512}) {
    benchmark::RegisterBenchmark(
        (std::string("FilterRatio/640x480/") + ovix::FilterSimdName(simd)).c_str(), BM_FilterRatio,
        simd)
        ->MinTime(1.0);
  }
  return 0;
}
const int kRegistered = Register();

}  // namespace
