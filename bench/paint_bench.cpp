// The painter's whole per-frame paint (the 640x480 picture stretched into the window, two region
// marks, four overlay texts and the status line, every text with its halo: ShowText 0x3F) on the
// decode thread's context, against our own decode of that picture, in one loop.
// PaintRatio/<window> reports paint_us, decode_us and ratio = paint / decode.
#include <benchmark/benchmark.h>

#include <time.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apps/camsim/frame.h"
#include "framework/gdi.h"
#include "jpeg/jpeg_decoder.h"
#include "state/viewer_state.h"
#include "tests/common/jpeg_scenes.h"
#include "view/painter.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

const std::vector<uint8_t>& Jpeg() {
  static const std::vector<uint8_t> jpeg =
      ovix::test::MakeCameraPicture(ovix::test::Scene::kStreet, kWidth, kHeight,
                                    ovix::test::Chroma::k420, 80)
          .jpeg;
  return jpeg;
}

// What the camera sends with a frame: a clock, the stream, the motion settings, the users.
ovix::camsim::OverlayBlock Overlay() {
  std::array<ovix::camsim::OverlayText, 4> texts;
  texts[0] = {0, 0, 4, "2026-12-12 20:49:12"};
  texts[1] = {0, 1, 3, "Stream 1 640x480"};
  texts[2] = {4, 2, 6, "MD 15 15"};
  texts[3] = {1, 0, 1, "LAN users 1"};
  std::array<ovix::CamsimRegion, 4> regions{};
  regions[0] = {true, 0, 40, 200, 240, 400};
  regions[1] = {true, 3, 400, 120, 600, 300};
  return ovix::camsim::BuildOverlayBlock(texts, regions);
}

int64_t ThreadNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Args: window width, window height.
void BM_PaintRatio(benchmark::State& state) {
  auto vs = std::make_shared<ovix::ViewerState>();
  ovix::Window window;
  window.width.store(static_cast<int32_t>(state.range(0)));
  window.height.store(static_cast<int32_t>(state.range(1)));
  vs->video_window = &window;
  vs->paint_dc = ovix::GetDC(&window);
  for (auto& s : vs->overlay_switches) s.store(1);
  vs->status_text.Assign("fps=25");
  ovix::PictureSlot& slot = vs->pictures[0];
  slot.bitmap_info.width.store(kWidth);
  slot.bitmap_info.height.store(kHeight);
  slot.frame_info[2].store(static_cast<uint32_t>(Jpeg().size()));
  const ovix::camsim::OverlayBlock overlay = Overlay();
  std::memcpy(slot.overlay, overlay.data(), overlay.size());
  const std::vector<uint8_t>& jpeg = Jpeg();
  ovix::AttachJpegDecoder();
  int64_t decode = 0, paint = 0;
  for (auto _ : state) {
    const int64_t t0 = ThreadNs();
    if (ovix::DecodeJpeg(jpeg.data(), static_cast<uint32_t>(jpeg.size()), slot.pixels,
                         ovix::kPicturePixelBytes, 1, 0) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    const int64_t t1 = ThreadNs();
    ovix::PaintPicture(*vs, false);
    const int64_t t2 = ThreadNs();
    decode += t1 - t0;
    paint += t2 - t1;
    benchmark::DoNotOptimize(window.surface->bytes());
  }
  ovix::DetachJpegDecoder();
  ovix::ReleaseDC(&window, vs->paint_dc);
  const double n = static_cast<double>(state.iterations());
  if (n > 0) {
    state.counters["decode_us"] = static_cast<double>(decode) / n / 1000.0;
    state.counters["paint_us"] = static_cast<double>(paint) / n / 1000.0;
    state.counters["ratio"] = decode > 0 ? static_cast<double>(paint) / decode : 0;
  }
}
BENCHMARK(BM_PaintRatio)
    ->Name("PaintRatio")
    ->ArgNames({"w", "h"})
    ->Args({640, 480})
    ->Args({1280, 960})
    ->MinTime(1.0)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
