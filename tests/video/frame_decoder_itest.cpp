// The decode thread behind the stream receiver, against the simulated camera on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apps/camsim/camsim.h"
#include "control/viewer_lifecycle.h"
#include "framework/window.h"
#include "jpeg/jpeg_decoder.h"
#include "state/free_mark.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"
#include "video/frame_decoder.h"
#include "view/painter.h"

namespace ovix {
namespace {

using test::WaitFor;

// The settings file of the viewed camera: the picture turned, smoothed and toned.
constexpr char kSettingsFile[] =
    "count=0&\r\ncountmd=0&\r\nbrightness=58&\r\ncontrast=44&\r\nsaturation=80&\r\n"
    "sharpness=30&\r\nsmooth=20&\r\nrotate=1&\r\nawb=0&\r\n";
FilterSettings FileSettings() {
  FilterSettings f;
  f.brightness = 58;
  f.contrast = 44;
  f.saturation = 80;
  f.sharpness = 30;
  f.smooth = 20;
  f.awb = 0;  // white balance off: each picture's filtering stands alone
  return f;
}

// What the decode thread's paints saw. The painter runs on the decode thread before the frame
// is given back, so it may still read current_frame.
struct PaintWatch {
  PaintWatch() {
    decoder = MakeJpegDecoder();
    AttachJpegDecoder(*decoder);
    filters = std::make_unique<FilterState>();
  }
  ~PaintWatch() { DetachJpegDecoder(*decoder); }
  const ViewerState* viewer = nullptr;  // the viewer watched; none: any
  std::atomic<int> paints{0};
  std::atomic<int> out_of_order{0};  // a paint that did not bring a newer frame
  std::atomic<int> compared{0};
  std::atomic<int> wrong{0};  // shown picture unlike the frame decoded, turned, filtered
  std::atomic<int> from_window_paint{0};
  uint32_t last_sequence = 0;
  int last_shown = -1;
  std::shared_ptr<JpegDecoder> decoder;
  std::unique_ptr<FilterState> filters;
  std::vector<uint8_t> pixels;
};
PaintWatch* g_watches[2] = {};

void WatchPaint(ViewerState& vs, bool for_wm_paint) {
  PaintWatch* watch = nullptr;
  for (PaintWatch* candidate : g_watches) {
    if (candidate != nullptr && (candidate->viewer == nullptr || candidate->viewer == &vs)) {
      watch = candidate;
      break;
    }
  }
  if (watch == nullptr) return PaintPicture(vs, for_wm_paint);
  PaintWatch& w = *watch;
  if (for_wm_paint) ++w.from_window_paint;
  const int shown = vs.shown_picture.load();
  const PictureSlot& slot = vs.pictures[shown];
  const uint32_t sequence = slot.frame_info[1].load();
  if (sequence <= w.last_sequence || shown == w.last_shown) ++w.out_of_order;
  w.last_sequence = sequence;
  w.last_shown = shown;
  if (w.compared.load() < 6) {
    // The frame is decoded by a decoder of the test's own, turned, and filtered afresh.
    const StreamFrameHeader header(vs.current_frame.load());
    const int width = header.Width(), height = header.Height();
    const size_t row = static_cast<size_t>(width) * 3;
    w.pixels.assign(row * height, 0);
    std::vector<uint8_t> decoded(row * height);
    DecodeJpeg(*w.decoder, header.Payload(), header.PayloadLength(), decoded.data(),
               static_cast<uint32_t>(decoded.size()), 1, 0);
    for (int y = 0; y < height; ++y) {
      std::memcpy(&w.pixels[row * y], &decoded[row * (height - 1 - y)], row);
    }
    *w.filters = FilterState();
    ApplyPictureFilters(*w.filters, FileSettings(), vs.picture_format.load(), w.pixels.data(),
                        width, height);
    if (std::memcmp(w.pixels.data(), slot.pixels, w.pixels.size()) != 0) ++w.wrong;
    ++w.compared;
  }
  ++w.paints;
  PaintPicture(vs, for_wm_paint);
}

class FrameDecoderLive : public ::testing::Test {
 protected:
  void SetUp() override { g_watches[0] = &watch_; }
  void TearDown() override { g_watches[0] = g_watches[1] = nullptr; }
  std::shared_ptr<ViewerState> View(const CamsimOptions& options) {
    std::string error;
    EXPECT_TRUE(cam_.Start(options, &error)) << error;
    return ViewCamera(cam_, window_, nullptr);
  }
  // A viewer of `camera` painting into `window`, watched by `watch` when given.
  static std::shared_ptr<ViewerState> ViewCamera(const Camsim& camera, Window& window,
                                                 PaintWatch* watch) {
    auto vs = std::make_shared<ViewerState>();
    vs->host.Assign("127.0.0.1");
    vs->port.store(camera.port());
    vs->video_on.store(1);
    vs->video_window = &window;
    if (watch != nullptr) watch->viewer = vs.get();
    vs->hooks.painter = FramePainter{WatchPaint};
    Start(*vs);
    return vs;
  }
  bool AllBuffersFree(const ViewerState& vs) const {
    for (const auto& b : vs.frame_buffers) {
      if (!IsFree(b)) return false;
    }
    return true;
  }
  test::TempDriveC drive_;
  Window window_;
  PaintWatch watch_;
  Camsim cam_;
};

TEST_F(FrameDecoderLive, ShowsDecodedPicturesAndReportsTheRate) {
  CamsimOptions o;
  o.width = 320;
  o.height = 240;
  o.fps = 25;
  auto vs = View(o);
  ASSERT_TRUE(WaitFor([&] { return vs->status_text.Str().rfind("fps=", 0) == 0; }, 10000))
      << vs->status_text.Str();
  const PictureSlot& shown = vs->pictures[vs->shown_picture.load()];
  EXPECT_EQ(shown.bitmap_info.width.load(), 320);
  EXPECT_EQ(shown.bitmap_info.height.load(), 240);
  EXPECT_EQ(vs->stream_number.load(), cam_.Status().streams.at(0).number);
  EXPECT_NE(vs->current_frame.load(), nullptr);
  Stop(*vs);
  EXPECT_EQ(LiveWorkerCount(*vs), 0);
}

TEST_F(FrameDecoderLive, TurnedFilteredPicturesReachTheShownSlotAndEachIsPainted) {
  window_.width.store(320);
  window_.height.store(240);
  drive_.WriteFile("tmp/webcam/index", kSettingsFile);
  CamsimOptions o;
  o.width = 320;
  o.height = 240;
  o.fps = 25;
  auto vs = View(o);
  ASSERT_TRUE(
      WaitFor([&] { return watch_.compared.load() >= 6 && watch_.paints.load() >= 12; }, 20000))
      << watch_.paints.load() << " paints";
  Stop(*vs);
  EXPECT_EQ(watch_.wrong.load(), 0) << "of " << watch_.compared.load() << " pictures compared";
  EXPECT_EQ(watch_.out_of_order.load(), 0) << "each paint shows the next frame, once";
  EXPECT_EQ(watch_.from_window_paint.load(), 0) << "the decode thread paints as itself";
  EXPECT_EQ(vs->paint_dc, nullptr) << "the device context was given back";
}

// Two controls in one process view two cameras whose pictures differ in size, layout and
// quantisation tables; their decode threads decode at the same time, each with its own decoder.
TEST_F(FrameDecoderLive, TwoViewersDecodeTheirOwnCamerasSideBySide) {
  drive_.WriteFile("tmp/webcam/index", kSettingsFile);
  CamsimOptions first;
  first.width = 320;
  first.height = 240;
  first.quality = 40;
  CamsimOptions second;
  second.width = 352;
  second.height = 288;
  second.layout = 422;
  second.quality = 90;
  std::string error;
  Camsim other;
  ASSERT_TRUE(cam_.Start(first, &error)) << error;
  ASSERT_TRUE(other.Start(second, &error)) << error;
  PaintWatch watch_b;
  Window window_b;
  g_watches[1] = &watch_b;
  auto a = ViewCamera(cam_, window_, &watch_);
  auto b = ViewCamera(other, window_b, &watch_b);
  ASSERT_TRUE(WaitFor(
      [&] {
        return watch_.paints.load() >= 25 && watch_b.paints.load() >= 25 &&
               watch_.compared.load() >= 6 && watch_b.compared.load() >= 6;
      },
      30000))
      << watch_.paints.load() << " and " << watch_b.paints.load() << " paints";
  Stop(*a);
  Stop(*b);
  g_watches[1] = nullptr;
  for (const PaintWatch* w : {&watch_, &watch_b}) {
    EXPECT_EQ(w->wrong.load(), 0) << "of " << w->compared.load() << " pictures compared";
    EXPECT_EQ(w->out_of_order.load(), 0);
  }
  EXPECT_EQ(a->pictures[a->shown_picture.load()].bitmap_info.width.load(), 320);
  EXPECT_EQ(b->pictures[b->shown_picture.load()].bitmap_info.width.load(), 352);
}

// The camera switches to a size larger than a picture slot: its frames are given back
// undecoded, nothing more is painted, and the last picture that fitted stays on screen.
TEST_F(FrameDecoderLive, LargerPicturesAreGivenBackAndTheLastPictureStays) {
  CamsimOptions small;
  small.width = 320;
  small.height = 240;
  small.fps = 25;
  auto vs = View(small);
  ASSERT_TRUE(WaitFor([&] { return watch_.paints.load() >= 5; }, 20000));
  const uint16_t port = cam_.port();
  cam_.Stop();
  // The frames already received are shown; then the painting stops.
  const int painted = test::SettledValue([&] { return watch_.paints.load(); }, 500, 10000);
  const int shown = vs->shown_picture.load();
  const std::vector<uint8_t> picture(vs->pictures[shown].pixels,
                                     vs->pictures[shown].pixels + 320 * 240 * 3);

  CamsimOptions large = small;
  large.port = port;
  large.width = 800;
  large.height = 600;
  Camsim big;
  std::string error;
  ASSERT_TRUE(big.Start(large, &error)) << error;
  // Frames of the larger size reach the viewer.
  ASSERT_TRUE(big.WaitUntil(
      [](const CamsimStatus& s) { return !s.streams.empty() && s.streams[0].frames_sent >= 25; },
      20000));
  big.Stop();
  EXPECT_TRUE(WaitFor([&] { return AllBuffersFree(*vs); }, 10000)) << "every frame given back";
  EXPECT_EQ(watch_.paints.load(), painted);
  EXPECT_EQ(vs->shown_picture.load(), shown);
  EXPECT_EQ(vs->pictures[shown].bitmap_info.width.load(), 320);
  EXPECT_EQ(0, std::memcmp(picture.data(), vs->pictures[shown].pixels, picture.size()));
  Stop(*vs);
  EXPECT_EQ(LiveWorkerCount(*vs), 0);
}

}  // namespace
}  // namespace ovix
