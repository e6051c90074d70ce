// The painter's drawing cost: StretchDIBits of a 640x480 camera picture into a 640x480 and a
// 1280x960 window surface (same size and doubled, SRCCOPY; the snapshot flash's NOTSRCCOPY), with
// the vector row conversion and the portable one side by side, and a frame's worth of overlay
// text (four texts and the status line, each with its eight-fold halo).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "framework/gdi.h"

namespace {

const std::vector<uint8_t>& Picture640() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(640 * 480 * 3);
    std::mt19937 rng(1);
    for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
    return b;
  }();
  return bytes;
}

// Args: surface width, surface height, vector (1) or portable (0), NOTSRCCOPY (1).
void BM_PaintPicture(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const bool was = ovix::UseVectorStretch(state.range(2) != 0);
  const uint32_t rop = state.range(3) != 0 ? ovix::NOTSRCCOPY : ovix::SRCCOPY;
  ovix::Surface surface(w, h);
  ovix::DeviceContext dc(&surface);
  ovix::BitmapInfoHeader info;
  info.width = 640;
  info.height = 480;
  const uint8_t* bits = Picture640().data();
  for (auto _ : state) {
    ovix::StretchDIBits(&dc, 0, 0, w, h, 0, 0, 640, 480, bits, &info, ovix::DIB_RGB_COLORS, rop);
    benchmark::DoNotOptimize(surface.bytes());
  }
  ovix::UseVectorStretch(was);
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(state.range(2) != 0 ? "vector" : "portable");
}
BENCHMARK(BM_PaintPicture)
    ->ArgNames({"w", "h", "vector", "inverted"})
    ->Args({640, 480, 1, 0})
    ->Args({640, 480, 0, 0})
    ->Args({1280, 960, 1, 0})
    ->Args({1280, 960, 0, 0})
    ->Args({640, 480, 1, 1})
    ->Unit(benchmark::kMicrosecond);

void DrawWithHalo(ovix::DeviceContext* dc, const char* text, ovix::Rect r, uint32_t format) {
  const ovix::ColorRef colour = ovix::SetTextColor(dc, 0xFFFFFF);
  static const int steps[8][2] = {{1, 0}, {-1, 0},  {0, 1},  {0, -1},
                                  {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
  for (const auto& s : steps) {
    ovix::Rect m = r;
    m.left += s[0];
    m.top += s[1];
    ovix::DrawTextA(dc, text, -1, &m, format);
  }
  ovix::SetTextColor(dc, colour);
  ovix::DrawTextA(dc, text, -1, &r, format);
  ovix::DrawTextA(dc, text, -1, &r, format);
}

void BM_OverlayTexts(benchmark::State& state) {
  ovix::Surface surface(640, 480);
  ovix::DeviceContext dc(&surface);
  ovix::SetBkMode(&dc, ovix::TRANSPARENT);
  const ovix::Rect view{1, 0, 640, 480};
  for (auto _ : state) {
    ovix::SetTextColor(&dc, 0x0000FF);
    DrawWithHalo(&dc, "2024/05/17 12:34:56", view, 0);
    DrawWithHalo(&dc, "\nCAM 1 LAN", view, 0);
    DrawWithHalo(&dc, "\n\nMD", view, ovix::DT_RIGHT);
    DrawWithHalo(&dc, "\n\n\nEntrance", view, ovix::DT_CENTER);
    DrawWithHalo(&dc, " 25 fps 640 480 23456", view, ovix::DT_SINGLELINE | ovix::DT_BOTTOM);
    benchmark::DoNotOptimize(surface.bytes());
  }
}
BENCHMARK(BM_OverlayTexts)->Unit(benchmark::kMicrosecond);

}  // namespace
