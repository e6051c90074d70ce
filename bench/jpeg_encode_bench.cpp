// The still-picture encoder against libjpeg-turbo (libjpeg API, 4:2:2, standard Huffman tables)
// on the same 640x480 picture, read from the same bottom-up BGR buffer. libjpeg-turbo runs at
// the quality whose file size comes closest to ours, once with its float DCT and once with its
// default (integer) DCT. JpegEncodeRatio/<dct> times ours and libjpeg-turbo alternately in one
// loop; ratio = libjpeg-turbo's time / ours (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "jpeg/jpeg_encoder.h"
#include "tests/common/jpeg_scenes.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// A camera-like scene, bottom row first as the viewer keeps pictures.
const std::vector<uint8_t>& Picture() {
  static const std::vector<uint8_t> picture = [] {
    const std::vector<uint8_t> top_down =
        ovix::test::MakeScene(ovix::test::Scene::kStreet, kWidth, kHeight, 1);
    std::vector<uint8_t> p(top_down.size());
    const size_t row = kWidth * 3;
    for (int y = 0; y < kHeight; ++y) {
      std::copy(top_down.begin() + y * row, top_down.begin() + (y + 1) * row,
                p.begin() + (kHeight - 1 - y) * row);
    }
    return p;
  }();
  return picture;
}

class Turbo {
 public:
  Turbo(J_DCT_METHOD dct, int quality) : rows_(kHeight) {
    cinfo_.err = jpeg_std_error(&err_);
    jpeg_create_compress(&cinfo_);
    cinfo_.image_width = kWidth;
    cinfo_.image_height = kHeight;
    cinfo_.input_components = 3;
    cinfo_.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, quality, TRUE);
    cinfo_.dct_method = dct;
    cinfo_.comp_info[0].h_samp_factor = 2;  // 4:2:2
    cinfo_.comp_info[0].v_samp_factor = 1;
    const uint8_t* p = Picture().data();
    for (int y = 0; y < kHeight; ++y) {
      rows_[y] = const_cast<JSAMPROW>(p + static_cast<size_t>(kHeight - 1 - y) * kWidth * 3);
    }
    capacity_ = static_cast<unsigned long>(kWidth) * kHeight * 4;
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
    jpeg_write_scanlines(&cinfo_, rows_.data(), kHeight);
    jpeg_finish_compress(&cinfo_);
    return size;
  }

 private:
  jpeg_compress_struct cinfo_{};
  jpeg_error_mgr err_{};
  std::vector<JSAMPROW> rows_;
  unsigned char* buffer_ = nullptr;
  unsigned long capacity_ = 0;
};

size_t OurSize() {
  std::vector<uint8_t> file;
  ovix::EncodePicture(Picture().data(), kWidth, kHeight, &file);
  return file.size();
}

// The libjpeg-turbo quality whose file comes closest to ours in size.
int MatchingQuality(J_DCT_METHOD dct) {
  const double ours = static_cast<double>(OurSize());
  int best = 90;
  double best_gap = 1e18;
  for (int q = 70; q <= 100; ++q) {
    const double gap = std::fabs(static_cast<double>(Turbo(dct, q).Encode()) - ours);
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
    encoder.EncodePicture(Picture().data(), kWidth, kHeight, &file);
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["bytes"] = static_cast<double>(file.size());
  state.SetItemsProcessed(state.iterations());
}

void BM_JpegEncodeTurbo(benchmark::State& state, J_DCT_METHOD dct) {
  const int quality = MatchingQuality(dct);
  Turbo turbo(dct, quality);
  size_t size = 0;
  for (auto _ : state) size = turbo.Encode();
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["quality"] = quality;
  state.SetItemsProcessed(state.iterations());
}

// Ours (best SIMD path) and libjpeg-turbo in the same loop, timed by thread CPU time.
void BM_JpegEncodeRatio(benchmark::State& state, J_DCT_METHOD dct) {
  const int quality = MatchingQuality(dct);
  Turbo turbo(dct, quality);
  ovix::JpegEncoder encoder;
  std::vector<uint8_t> file;
  int64_t ours = 0, theirs = 0;
  size_t their_size = 0;
  for (auto _ : state) {
    const int64_t t0 = ThreadNs();
    encoder.EncodePicture(Picture().data(), kWidth, kHeight, &file);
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
  if (ovix::JpegEncoderSimdAvailable(JpegEncoderSimd::kAvx2)) {
    benchmark::RegisterBenchmark("JpegEncodeOvix/avx2", BM_JpegEncodeOvix, JpegEncoderSimd::kAvx2);
  }
  benchmark::RegisterBenchmark("JpegEncodeTurbo/float", BM_JpegEncodeTurbo, JDCT_FLOAT);
  benchmark::RegisterBenchmark("JpegEncodeTurbo/islow", BM_JpegEncodeTurbo, JDCT_ISLOW);
  benchmark::RegisterBenchmark("JpegEncodeRatio/float", BM_JpegEncodeRatio, JDCT_FLOAT)
      ->MinTime(1.0);
  benchmark::RegisterBenchmark("JpegEncodeRatio/islow", BM_JpegEncodeRatio, JDCT_ISLOW)
      ->MinTime(1.0);
  return 0;
}
const int kRegistered = Register();

}  // namespace
