// The still-picture encoder against libjpeg-turbo on the same camera-like street scene at
// 320x240, 640x480 and 720x576, read from the same bottom-up BGR buffer: both write baseline
// 4:2:2 files with the standard Huffman tables (no optimised tables, no restart intervals).
// libjpeg-turbo runs at the quality whose file size comes closest to ours (turbo_q), once with
// its float DCT and once with its default (integer) DCT. JpegEncodeRatio/<size>_422/<dct> times
// ours and libjpeg-turbo alternately in one loop; ratio = libjpeg-turbo's time / ours (above 1:
// ours is faster).
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_timing.h"
#include "jpeg/jpeg_encoder.h"
#include "tests/common/jpeg_scenes.h"

namespace {

struct Size {
  const char* name;
  int width, height;
};
constexpr Size kSizes[] = {{"320x240", 320, 240}, {"640x480", 640, 480}, {"720x576", 720, 576}};
constexpr const Size& kVga = kSizes[1];

// A camera-like scene, bottom row first as the viewer keeps pictures.
const std::vector<uint8_t>& Picture(const Size& size) {
  static std::vector<uint8_t> pictures[std::size(kSizes)];
  std::vector<uint8_t>& p = pictures[&size - kSizes];
  if (p.empty()) {
    const std::vector<uint8_t> top_down =
        ovix::test::MakeScene(ovix::test::Scene::kStreet, size.width, size.height, 1);
    p.resize(top_down.size());
    const size_t row = size.width * 3;
    for (int y = 0; y < size.height; ++y) {
      std::copy(top_down.begin() + y * row, top_down.begin() + (y + 1) * row,
                p.begin() + (size.height - 1 - y) * row);
    }
  }
  return p;
}

class Turbo {
 public:
  Turbo(const Size& size, J_DCT_METHOD dct, int quality)
      : width_(size.width), height_(size.height), rows_(size.height) {
    cinfo_.err = jpeg_std_error(&err_);
    jpeg_create_compress(&cinfo_);
    cinfo_.image_width = width_;
    cinfo_.image_height = height_;
    cinfo_.input_components = 3;
    cinfo_.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, quality, TRUE);
    cinfo_.dct_method = dct;
    cinfo_.comp_info[0].h_samp_factor = 2;  // 4:2:2
    cinfo_.comp_info[0].v_samp_factor = 1;
    const uint8_t* p = Picture(size).data();
    for (int y = 0; y < height_; ++y) {
      rows_[y] = const_cast<JSAMPROW>(p + static_cast<size_t>(height_ - 1 - y) * width_ * 3);
    }
    capacity_ = static_cast<unsigned long>(width_) * height_ * 4;
    buffer_ = static_cast<unsigned char*>(std::malloc(capacity_));
  }
  ~Turbo() {
    jpeg_destroy_compress(&cinfo_);
    std::free(buffer_);
  }
  size_t Encode() {
    unsigned long size = capacity_;
    jpeg_mem_dest(&cinfo_, &buffer_, &size);
    jpeg_start_compress(&cinfo_, TRUE);
    jpeg_write_scanlines(&cinfo_, rows_.data(), height_);
    jpeg_finish_compress(&cinfo_);
    return size;
  }

 private:
  int width_, height_;
  jpeg_compress_struct cinfo_{};
  jpeg_error_mgr err_{};
  std::vector<JSAMPROW> rows_;
  unsigned char* buffer_ = nullptr;
  unsigned long capacity_ = 0;
};

size_t OurSize(const Size& size) {
  std::vector<uint8_t> file;
  ovix::EncodePicture(Picture(size).data(), size.width, size.height, &file);
  return file.size();
}

// The libjpeg-turbo quality whose file comes closest to ours in size.
int MatchingQuality(const Size& size, J_DCT_METHOD dct) {
  const double ours = static_cast<double>(OurSize(size));
  int best = 90;
  double best_gap = 1e18;
  for (int q = 70; q <= 100; ++q) {
    const double gap = std::fabs(static_cast<double>(Turbo(size, dct, q).Encode()) - ours);
    if (gap < best_gap) {
      best_gap = gap;
      best = q;
    }
  }
  return best;
}

using ovix::bench::ThreadNs;

void BM_JpegEncodeOvix(benchmark::State& state, ovix::JpegEncoderSimd simd) {
  ovix::JpegEncoder encoder(simd);
  std::vector<uint8_t> file;
  for (auto _ : state) {
    encoder.EncodePicture(Picture(kVga).data(), kVga.width, kVga.height, &file);
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["bytes"] = static_cast<double>(file.size());
  state.SetItemsProcessed(state.iterations());
}

void BM_JpegEncodeTurbo(benchmark::State& state, J_DCT_METHOD dct) {
  const int quality = MatchingQuality(kVga, dct);
  Turbo turbo(kVga, dct, quality);
  size_t size = 0;
  for (auto _ : state) size = turbo.Encode();
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["quality"] = quality;
  state.SetItemsProcessed(state.iterations());
}

// Ours (best SIMD path) and libjpeg-turbo in the same loop, timed by thread CPU time.
void BM_JpegEncodeRatio(benchmark::State& state, const Size* size, J_DCT_METHOD dct) {
  const int quality = MatchingQuality(*size, dct);
  Turbo turbo(*size, dct, quality);
  const std::vector<uint8_t>& picture = Picture(*size);
  ovix::JpegEncoder encoder;
  std::vector<uint8_t> file;
  int64_t ours = 0, theirs = 0;
  size_t their_size = 0;
  for (auto _ : state) {
    const int64_t t0 = ThreadNs();
    encoder.EncodePicture(picture.data(), size->width, size->height, &file);
    const int64_t t1 = ThreadNs();
    their_size = turbo.Encode();
    const int64_t t2 = ThreadNs();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  ovix::bench::ReportPair(state, "ovix_us", ours, "turbo_us", theirs,
                          static_cast<double>(state.iterations()));
  state.counters["size_ratio"] = static_cast<double>(file.size()) / static_cast<double>(their_size);
  state.counters["turbo_q"] = quality;
}

int Register() {
  using ovix::JpegEncoderSimd;
  benchmark::RegisterBenchmark("JpegEncodeOvix/portable", BM_JpegEncodeOvix,
                               JpegEncoderSimd::kPortable);
  for (JpegEncoderSimd simd : {JpegEncoderSimd::kAvx2, JpegEncoderSimd::kAvx512}) {
    if (ovix::JpegEncoderSimdAvailable(simd)) {
      benchmark::RegisterBenchmark(
          (std::string("JpegEncodeOvix/") + ovix::JpegEncoderSimdName(simd)).c_str(),
          BM_JpegEncodeOvix, simd);
    }
  }
  benchmark::RegisterBenchmark("JpegEncodeTurbo/float", BM_JpegEncodeTurbo, JDCT_FLOAT);
  benchmark::RegisterBenchmark("JpegEncodeTurbo/islow", BM_JpegEncodeTurbo, JDCT_ISLOW);
  for (const Size& s : kSizes) {
    for (const auto& [name, dct] :
         {std::pair{"float", JDCT_FLOAT}, std::pair{"islow", JDCT_ISLOW}}) {
      benchmark::RegisterBenchmark(
          (std::string("JpegEncodeRatio/") + s.name + "_422/" + name).c_str(), BM_JpegEncodeRatio,
          &s, dct)
          ->MinTime(1.0);
    }
  }
  return 0;
}
const int kRegistered = Register();

}  // namespace
