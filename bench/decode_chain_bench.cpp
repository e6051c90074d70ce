// What the decode thread does with each camera frame, and several viewers in one process.
//
// DecodeChain/<window>: one 640x480 camera frame through the decode thread's steps: the decode
// into the hidden slot, the settings table's default filter chain (sharpness 80, saturation 65,
// brightness 45, contrast 60) and the paint into a window of the given size, each timed in
// thread CPU time in the same loop and reported as a ratio to the decode; then the same frame as
// the decode thread shows it (filtered band by band as the decoder stores the rows, shown and
// painted): frame_us, and frame_ratio to the decode.
//
// ViewersInOneProcess/<n>: n controls in one process view the simulated camera (in-process, on
// loopback, 640x480 at 25 frames a second, one stream per viewer) for 4 s. Reports the rate each
// viewer shows (frames shown per second: the least, the mean and the most) and the process's CPU
// use, which includes the simulated camera's encoding of every stream.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/camsim/camsim.h"
#include "apps/camsim/frame.h"
#include "control/viewer_lifecycle.h"
#include "framework/gdi.h"
#include "framework/window.h"
#include "jpeg/jpeg_decoder.h"
#include "state/settings_table.h"
#include "tests/common/temp_drive.h"
#include "video/frame_decoder.h"
#include "view/painter.h"

namespace {

int64_t ThreadNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

const std::vector<uint8_t>& CameraFrame() {
  static const std::vector<uint8_t> frame = [] {
    ovix::camsim::FrameBuilder builder;
    std::string error;
    std::vector<uint8_t> f;
    if (builder.Init(640, 480, 420, 75, 0, &error)) {
      ovix::camsim::FrameInfo info;
      info.sequence = 1;
      info.time_ms = 1234;
      builder.Build(ovix::camsim::Scene{1234}, info, &f);
    }
    return f;
  }();
  return frame;
}

// The settings table as the settings file's defaults fill it.
void DefaultSettings(ovix::ViewerState& vs) {
  int i = 0;
  for (const ovix::SettingDefault& row : ovix::kSettingDefaults) {
    std::snprintf(vs.settings_names[i], ovix::kSettingsNameSize, "%s", row.name);
    vs.settings_values[i++].store(row.value);
  }
}

// Args: window width, window height.
void BM_DecodeChain(benchmark::State& state) {
  const std::vector<uint8_t>& frame = CameraFrame();
  if (frame.empty()) {
    state.SkipWithError("no camera frame");
    return;
  }
  auto vs = std::make_shared<ovix::ViewerState>();
  DefaultSettings(*vs);
  vs->jpeg_decoder = ovix::MakeJpegDecoder();
  ovix::AttachJpegDecoder(*vs->jpeg_decoder);
  ovix::Window window;
  window.width.store(static_cast<int32_t>(state.range(0)));
  window.height.store(static_cast<int32_t>(state.range(1)));
  vs->video_window = vs->paint_window = &window;
  vs->paint_dc = ovix::GetDC(&window);
  ovix::SetStretchBltMode(vs->paint_dc, ovix::COLORONCOLOR);
  vs->view_rect.Store(ovix::GetClientRect(&window));
  std::memcpy(vs->frame_buffers[0], frame.data(), frame.size());
  vs->current_frame.store(vs->frame_buffers[0]);
  const auto filters = std::make_unique<ovix::FilterState>();
  ovix::FilterSettings settings;
  ovix::DecodeThreadState thread;
  thread.filters = filters.get();
  thread.painter = ovix::FramePainter{ovix::PaintPicture};
  vs->live_edge.store(1);  // no pacing pause
  int64_t decode = 0, filter = 0, paint = 0, whole = 0;
  for (auto _ : state) {
    const int64_t t0 = ThreadNs();
    if (ovix::DecodeIntoSlot(*vs) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    const int64_t t1 = ThreadNs();
    ovix::PictureSlot& hidden = vs->pictures[(vs->shown_picture.load() + 1) % 2];
    if (ovix::ReadPictureSettings(*vs, &settings)) ovix::FlipVertical(*vs, hidden);
    ovix::ApplyPictureFilters(*filters, settings, 1, hidden.pixels, 640, 480);
    vs->shown_picture.store((vs->shown_picture.load() + 1) % 2);
    const int64_t t2 = ThreadNs();
    ovix::PaintPicture(*vs, false);
    const int64_t t3 = ThreadNs();
    decode += t1 - t0;
    filter += t2 - t1;
    paint += t3 - t2;
    // The same frame as the decode thread takes it: filtered row band by row band as the
    // decoder stores it, then shown and painted.
    std::memcpy(vs->frame_buffers[0], frame.data(), 4);  // the thread marks the buffer free
    const int64_t t4 = ThreadNs();
    ovix::ShowFrame(*vs, thread, vs->frame_buffers[0]);
    whole += ThreadNs() - t4;
  }
  ovix::ReleaseDC(&window, vs->paint_dc);
  vs->paint_dc = nullptr;
  ovix::DetachJpegDecoder(*vs->jpeg_decoder);
  const double n = static_cast<double>(state.iterations());
  const double decode_us = static_cast<double>(decode) / n / 1000.0;
  state.counters["decode_us"] = decode_us;
  state.counters["filters_ratio"] = static_cast<double>(filter) / n / 1000.0 / decode_us;
  state.counters["paint_ratio"] = static_cast<double>(paint) / n / 1000.0 / decode_us;
  state.counters["filters+paint_ratio"] =
      static_cast<double>(filter + paint) / n / 1000.0 / decode_us;
  state.counters["frame_us"] = static_cast<double>(whole) / n / 1000.0;
  state.counters["frame_ratio"] = static_cast<double>(whole) / n / 1000.0 / decode_us;
}

uint32_t ShownSequence(const ovix::ViewerState& vs) {
  return vs.pictures[vs.shown_picture.load()].frame_info[1].load();
}

// Args: number of viewers.
void BM_ViewersInOneProcess(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ovix::test::TempDriveC drive;  // the viewers read and write their settings file
  ovix::Camsim camera;
  ovix::CamsimOptions options;
  options.width = 640;
  options.height = 480;
  options.fps = 25;
  std::string error;
  if (!camera.Start(options, &error)) {
    state.SkipWithError(("simulated camera: " + error).c_str());
    return;
  }
  std::vector<std::unique_ptr<ovix::Window>> windows;
  std::vector<std::shared_ptr<ovix::ViewerState>> viewers;
  for (int i = 0; i < n; ++i) {
    windows.push_back(std::make_unique<ovix::Window>());
    windows.back()->width.store(640);
    windows.back()->height.store(480);
    auto vs = std::make_shared<ovix::ViewerState>();
    vs->host.Assign("127.0.0.1");
    vs->port.store(camera.port());
    vs->video_on.store(1);
    vs->video_window = windows.back().get();
    ovix::Start(*vs);
    viewers.push_back(vs);
  }
  const auto all_showing = [&] {
    for (const auto& vs : viewers) {
      if (ShownSequence(*vs) == 0) return false;
    }
    return true;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!all_showing() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!all_showing()) {
    state.SkipWithError("not every viewer shows a picture");
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past the start
    for (auto _ : state) {
      std::vector<uint32_t> first;
      for (const auto& vs : viewers) first.push_back(ShownSequence(*vs));
      const auto t0 = std::chrono::steady_clock::now();
      const std::clock_t cpu0 = std::clock();
      std::this_thread::sleep_for(std::chrono::seconds(4));
      const std::clock_t cpu1 = std::clock();
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      double least = 1e9, most = 0, sum = 0;
      for (int i = 0; i < n; ++i) {
        const double rate = (ShownSequence(*viewers[i]) - first[i]) / seconds;
        least = std::min(least, rate);
        most = std::max(most, rate);
        sum += rate;
      }
      state.SetIterationTime(seconds);
      state.counters["fps_least"] = least;
      state.counters["fps_mean"] = sum / n;
      state.counters["fps_most"] = most;
      state.counters["cpu_percent"] =
          100.0 * static_cast<double>(cpu1 - cpu0) / CLOCKS_PER_SEC / seconds;
    }
  }
  for (const auto& vs : viewers) ovix::Stop(*vs);
  camera.Stop();
}

BENCHMARK(BM_DecodeChain)->Name("DecodeChain")->Args({640, 480})->Args({1280, 960})->MinTime(1.0);
BENCHMARK(BM_ViewersInOneProcess)
    ->Name("ViewersInOneProcess")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
