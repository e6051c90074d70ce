// The control's JPEG decoder against libjpeg-turbo (TurboJPEG: BGR, bottom-up, fast IDCT, fast
// upsampling) on the same camera-profile frames. JpegRatio/<size> times both decoders
// alternately in one loop and reports ratio = ours / libjpeg-turbo in pictures per second.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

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

void BM_JpegOvix(benchmark::State& state, const Size* size) {
  const FrameSet& set = Frames(*size);
  Decoders d(set);
  for (auto _ : state) {
    for (const auto& f : set.frames) {
      if (!d.Ours(f)) state.SkipWithError("decode failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set.frames.size()));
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

// Both decoders in the same loop, alternating picture by picture, timed by thread CPU time.
void BM_JpegRatio(benchmark::State& state, const Size* size) {
  const FrameSet& set = Frames(*size);
  Decoders d(set);
  int64_t ours = 0, turbo = 0;
  for (auto _ : state) {
    for (const auto& f : set.frames) {
      const int64_t t0 = ThreadNs();
      d.Ours(f);
      const int64_t t1 = ThreadNs();
      d.Turbo(f);
      const int64_t t2 = ThreadNs();
      ours += t1 - t0;
      turbo += t2 - t1;
    }
  }
  ovix::bench::ReportPair(state, "ovix_us", ours, "turbo_us", turbo,
                          static_cast<double>(state.iterations()) * set.frames.size());
}

int Register() {
  for (const Size& s : kSizes) {
    benchmark::RegisterBenchmark((std::string("JpegOvix/") + s.name).c_str(), BM_JpegOvix, &s);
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
