// The recorder's per-frame cost at 640 x 480: a 24-bit bottom-up picture converted to I420 and
// written as one chunk through the AVI file services (AVIStreamWrite on an "IYUV" stream), beside
// ffmpeg's swscale converting the same picture from BGR24 to YUV420P. AviFrameRatio/640x480 runs
// both alternately in one loop, timed by thread CPU time, and reports
// ratio = swscale / ours (above 1: ours is faster). AviFrameJpeg/640x480 is the same step when
// the recording holds the camera's JPEG pictures: the picture written as it came, as one "MJPG"
// chunk (jpeg_bytes: its size).
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "media/avi_file.h"
#include "media/i420.h"
#include "tests/common/jpeg_scenes.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFramesPerFile = 200;  // the file is started afresh, untimed, so it stays small

std::vector<uint8_t> Picture() {
  std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 3);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  return p;
}

using ovix::bench::ThreadNs;

// An open recording with one video stream, as the recorder makes it: "IYUV" pictures through a
// compressing stream, or "MJPG" pictures straight to the stream.
class AviSink {
 public:
  explicit AviSink(uint32_t handler = ovix::kHandlerIyuv) : handler_(handler) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr ? dir : "/tmp") + "/ovix-avi-bench-" +
            std::to_string(getpid()) + ".avi";
    Open();
  }
  ~AviSink() {
    Close();
    std::remove(path_.c_str());
  }
  bool Write(const uint8_t* picture) {
    if (frames_ == kFramesPerFile) return false;
    int32_t samples = 0;
    int32_t bytes = 0;
    const bool ok = ovix::AVIStreamSetFormat(compressed_, frames_, header_, 40) == 0 &&
                    ovix::AVIStreamWrite(compressed_, frames_, 1, picture, kWidth * kHeight * 3,
                                         ovix::kAviIfKeyFrame, &samples, &bytes) == 0;
    ++frames_;
    return ok;
  }
  bool WriteJpeg(const uint8_t* jpeg, int32_t length) {
    if (frames_ == kFramesPerFile) return false;
    int32_t samples = 0;
    int32_t bytes = 0;
    const bool ok = ovix::AVIStreamWrite(video_, frames_, 1, jpeg, length, ovix::kAviIfKeyFrame,
                                         &samples, &bytes) == 0;
    ++frames_;
    return ok;
  }
  bool Full() const { return frames_ == kFramesPerFile; }
  void Restart() {
    Close();
    Open();
  }

 private:
  void Open() {
    frames_ = 0;
    ovix::AVIFileOpenA(&file_, path_.c_str(), ovix::kOfCreate | ovix::kOfWrite, nullptr);
    ovix::AviStreamInfo info;
    info.type = ovix::kStreamTypeVideo;
    info.handler = handler_;
    info.scale = 1;
    info.rate = 10;
    info.frame = {0, 0, kWidth, kHeight};
    ovix::AVIFileCreateStreamA(file_, &video_, &info);
    const uint32_t fields[] = {40, kWidth, kHeight};
    std::memset(header_, 0, sizeof header_);
    for (int k = 0; k < 3; ++k) {
      for (int b = 0; b < 4; ++b) header_[4 * k + b] = static_cast<uint8_t>(fields[k] >> (8 * b));
    }
    header_[12] = 1;
    header_[14] = 24;
    if (handler_ == ovix::kHandlerMjpg) {
      std::memcpy(header_ + 16, "MJPG", 4);
      ovix::AVIStreamSetFormat(video_, 0, header_, 40);
      return;
    }
    ovix::AviCompressOptions options;
    options.type = ovix::kStreamTypeVideo;
    options.handler = handler_;
    ovix::AVIMakeCompressedStream(&compressed_, video_, &options, nullptr);
  }
  void Close() {
    ovix::AVIStreamRelease(video_);
    if (compressed_ != nullptr) ovix::AVIStreamRelease(compressed_);
    ovix::AVIFileRelease(file_);
    compressed_ = nullptr;
  }

  const uint32_t handler_;
  std::string path_;
  ovix::AviFile* file_ = nullptr;
  ovix::AviStream* video_ = nullptr;
  ovix::AviStream* compressed_ = nullptr;
  uint8_t header_[40];
  int frames_ = 0;
};

// swscale on the same bottom-up picture: the source starts at its last row with a negative
// stride, the usual way to hand it a bottom-up bitmap.
class Swscale {
 public:
  Swscale() : y_(kWidth * kHeight), u_(kWidth * kHeight / 4), v_(kWidth * kHeight / 4) {
    ctx_ = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGR24, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                          SWS_BILINEAR, nullptr, nullptr, nullptr);
  }
  ~Swscale() { sws_freeContext(ctx_); }
  bool ok() const { return ctx_ != nullptr; }
  void Convert(const uint8_t* picture) {
    const uint8_t* src[1] = {picture + static_cast<size_t>(kWidth) * 3 * (kHeight - 1)};
    const int src_stride[1] = {-kWidth * 3};
    uint8_t* dst[3] = {y_.data(), u_.data(), v_.data()};
    const int dst_stride[3] = {kWidth, kWidth / 2, kWidth / 2};
    sws_scale(ctx_, src, src_stride, 0, kHeight, dst, dst_stride);
  }

 private:
  SwsContext* ctx_ = nullptr;
  std::vector<uint8_t> y_, u_, v_;
};

void BM_AviFrameOvix(benchmark::State& state) {
  const std::vector<uint8_t> picture = Picture();
  AviSink sink;
  for (auto _ : state) {
    if (sink.Full()) {
      state.PauseTiming();
      sink.Restart();
      state.ResumeTiming();
    }
    if (!sink.Write(picture.data())) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AviFrameJpeg(benchmark::State& state) {
  const std::vector<uint8_t> jpeg =
      ovix::test::MakeCameraPicture(ovix::test::Scene::kStreet, kWidth, kHeight,
                                    ovix::test::Chroma::k420, 80)
          .jpeg;
  AviSink sink(ovix::kHandlerMjpg);
  for (auto _ : state) {
    if (sink.Full()) {
      state.PauseTiming();
      sink.Restart();
      state.ResumeTiming();
    }
    if (!sink.WriteJpeg(jpeg.data(), static_cast<int32_t>(jpeg.size()))) {
      state.SkipWithError("write failed");
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
}

void BM_AviI420(benchmark::State& state, ovix::I420Simd simd) {
  const std::vector<uint8_t> picture = Picture();
  std::vector<uint8_t> out(ovix::I420Size(kWidth, kHeight));
  for (auto _ : state) {
    ovix::ConvertBgrToI420(picture.data(), kWidth, kHeight, out.data(), simd);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AviSwscale(benchmark::State& state) {
  const std::vector<uint8_t> picture = Picture();
  Swscale sws;
  if (!sws.ok()) state.SkipWithError("no swscale context");
  for (auto _ : state) sws.Convert(picture.data());
  state.SetItemsProcessed(state.iterations());
}

void BM_AviFrameRatio(benchmark::State& state) {
  const std::vector<uint8_t> picture = Picture();
  AviSink sink;
  Swscale sws;
  if (!sws.ok()) state.SkipWithError("no swscale context");
  int64_t ours = 0;
  int64_t theirs = 0;
  for (auto _ : state) {
    if (sink.Full()) sink.Restart();
    const int64_t t0 = ThreadNs();
    if (!sink.Write(picture.data())) state.SkipWithError("write failed");
    const int64_t t1 = ThreadNs();
    sws.Convert(picture.data());
    const int64_t t2 = ThreadNs();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  ovix::bench::ReportPair(state, "ovix_us", ours, "swscale_us", theirs,
                          static_cast<double>(state.iterations()));
}

int Register() {
  benchmark::RegisterBenchmark("AviFrameOvix/640x480", BM_AviFrameOvix);
  benchmark::RegisterBenchmark("AviFrameJpeg/640x480", BM_AviFrameJpeg);
  benchmark::RegisterBenchmark("AviI420/640x480/portable", BM_AviI420, ovix::I420Simd::kPortable);
  benchmark::RegisterBenchmark("AviI420/640x480/best", BM_AviI420, ovix::BestI420Simd());
  benchmark::RegisterBenchmark("AviSwscale/640x480", BM_AviSwscale);
  benchmark::RegisterBenchmark("AviFrameRatio/640x480", BM_AviFrameRatio)->MinTime(1.0);
  return 0;
}
const int kRegistered = Register();

}  // namespace
