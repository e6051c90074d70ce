// The control's JPEG decoder against libjpeg-turbo (TurboJPEG: BGR, bottom-up, fast IDCT, fast
// upsampling) on the same camera-profile frames: three scenes at quality 80, 4:2:0 (one size
// 4:2:2), decoded to B, G, R bytes bottom row first by both. JpegRatio/<size> times both
// decoders in turn in one loop and reports ratio = ours / libjpeg-turbo in pictures per second.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "jpeg/jpeg_decoder.h"
#include "tests/common/jpeg_scenes.h"

namespace {

using ovix::test::Chroma;
using ovix::test::Scene;

struct Size {
  const char* name;
  int width, height;
  Chroma chroma;
};
const Size kSizes[] = {
    {"640x480_420", 640, 480, Chroma::k420},
    {"320x240_420", 320, 240, Chroma::k420},
    {"720x576_420", 720, 576, Chroma::k420},
    {"640x240_422", 640, 240, Chroma::k422},
};

// Three kinds of camera picture at a camera's usual quality.
struct FrameSet {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;
};
const FrameSet& Frames(const Size& s) {
  static std::vector<FrameSet> sets(std::size(kSizes));
  FrameSet& set = sets[&s - kSizes];
  if (set.frames.empty()) {
    set.width = s.width;
    set.height = s.height;
    for (Scene scene : {Scene::kStreet, Scene::kPortrait, Scene::kFoliage}) {
      set.frames.push_back(
          ovix::test::MakeCameraPicture(scene, s.width, s.height, s.chroma, 80).jpeg);
    }
  }
  return set;
}

class Decoders {
 public:
  explicit Decoders(const FrameSet& set)
      : set_(set), out_(static_cast<size_t>(set.width) * set.height * 3) {
    ovix::AttachJpegDecoder();
    turbo_ = tjInitDecompress();
  }
  ~Decoders() {
    tjDestroy(turbo_);
    ovix::DetachJpegDecoder();
  }
  bool Ours(const std::vector<uint8_t>& f) {
    return ovix::DecodeJpeg(f.data(), static_cast<uint32_t>(f.size()), out_.data(),
                            static_cast<uint32_t>(out_.size()), 1, 0) == 0;
  }
  bool Turbo(const std::vector<uint8_t>& f) {
    return tjDecompress2(turbo_, f.data(), f.size(), out_.data(), set_.width, set_.width * 3,
                         set_.height, TJPF_BGR,
                         TJFLAG_BOTTOMUP | TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE) == 0;
  }

 private:
  const FrameSet& set_;
  std::vector<uint8_t> out_;
  tjhandle turbo_;
};

// One SIMD path of ours alone (the others' figures show what each path adds).
void BM_JpegOvix(benchmark::State& state, const Size* size, ovix::JpegSimd simd) {
  const FrameSet& set = Frames(*size);
  Decoders d(set);
  ovix::SelectJpegSimd(simd);
  for (auto _ : state) {
    for (const auto& f : set.frames) {
      if (!d.Ours(f)) state.SkipWithError("decode failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set.frames.size()));
  ovix::SelectJpegSimd(ovix::BestJpegSimd());
}

void BM_JpegTurbo(benchmark::State& state, const Size* size) {
  const FrameSet& set = Frames(*size);
  Decoders d(set);
  for (auto _ : state) {
    for (const auto& f : set.frames) {
      if (!d.Turbo(f)) state.SkipWithError("decode failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set.frames.size()));
}

// CPU time of this thread in ns: the machine may be busy with other work.
using ovix::bench::ThreadNs;

// Both decoders in turn in one loop, round after round: each round times a few passes over the
// frames with ours, then as many with libjpeg-turbo, by thread CPU time. The other work on the
// machine slows some rounds (preemption, caches and the sibling core's load); the fastest round
// of each is the least disturbed, so ratio compares those, and ratio_mean the averages.
void BM_JpegRatio(benchmark::State& state, const Size* size) {
  const FrameSet& set = Frames(*size);
  Decoders d(set);
  constexpr int kPasses = 4;
  int64_t best_ours = INT64_MAX, best_turbo = INT64_MAX, ours = 0, turbo = 0;
  for (auto _ : state) {
    const int64_t t0 = ThreadNs();
    for (int pass = 0; pass < kPasses; ++pass) {
      for (const auto& f : set.frames) d.Ours(f);
    }
    const int64_t t1 = ThreadNs();
    for (int pass = 0; pass < kPasses; ++pass) {
      for (const auto& f : set.frames) d.Turbo(f);
    }
    const int64_t t2 = ThreadNs();
    best_ours = std::min(best_ours, t1 - t0);
    best_turbo = std::min(best_turbo, t2 - t1);
    ours += t1 - t0;
    turbo += t2 - t1;
  }
  const double per_round = static_cast<double>(kPasses) * set.frames.size();
  ovix::bench::ReportPair(state, "ovix_us", best_ours, "turbo_us", best_turbo, per_round);
  state.counters["ratio_mean"] = static_cast<double>(turbo) / static_cast<double>(ours);
}

int Register() {
  for (const Size& s : kSizes) {
    for (ovix::JpegSimd simd :
         {ovix::JpegSimd::kSse2, ovix::JpegSimd::kAvx2, ovix::JpegSimd::kAvx512}) {
      if (!ovix::JpegSimdAvailable(simd)) continue;
      benchmark::RegisterBenchmark(
          (std::string("JpegOvix/") + s.name + "/" + ovix::JpegSimdName(simd)).c_str(), BM_JpegOvix,
          &s, simd);
    }
    benchmark::RegisterBenchmark((std::string("JpegTurbo/") + s.name).c_str(), BM_JpegTurbo, &s);
  }
  for (const Size& s : kSizes) {
    benchmark::RegisterBenchmark((std::string("JpegRatio/") + s.name).c_str(), BM_JpegRatio, &s)
        ->MinTime(1.0);
  }
  return 0;
}
const int kRegistered = Register();

}  // namespace

// The bench program's entry unless another benchmark file brings its own.
__attribute__((weak)) int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
