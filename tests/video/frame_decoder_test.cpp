#include "video/frame_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/camsim/frame.h"
#include "jpeg/jpeg_decoder.h"
#include "media/byte_order.h"
#include "state/free_mark.h"
#include "state/pointer_queue.h"
#include "state/settings_table.h"
#include "view/painter.h"

namespace ovix {
namespace {

TEST(FrameRate, SinglePrecisionThousandthShowsInTheRate) {
  struct Case {
    uint32_t frames, window, shown;
  } cases[] = {{25, 1000, 24}, {13, 500, 25}, {0, 500, 0}, {100, 5000, 19}, {30, 600, 49}};
  for (const Case& c : cases) EXPECT_EQ(FrameRate(c.frames, c.window), c.shown) << c.frames;
}

TEST(Pacing, PauseClimbsPastTheMaximumOnceAndFallsToZero) {
  auto vs = std::make_shared<ViewerState>();
  vs->pause_max = 35;
  vs->pause_ms = 17.5f;
  vs->pause_step = 0.01f;
  float last = 0;
  for (int i = 0; i < 3000; ++i) {
    PaceDisplay(*vs, 500, 0);  // the queue is always empty
    last = vs->pause_ms;
  }
  EXPECT_GT(last, 35.0f);
  EXPECT_LT(last, 35.02f) << "one step above the maximum, then no more";
  EXPECT_EQ(vs->queue_target, 5u);
  for (int i = 0; i < 5000; ++i) PaceDisplay(*vs, 500, 9);  // always deeper than the target
  EXPECT_EQ(vs->pause_ms, 0.0f);
  vs->fps_frames = 20;  // 40 frames per second wanted: half of it, at most 10
  PaceDisplay(*vs, 500, 10);
  EXPECT_EQ(vs->queue_target, 10u);
}

// A frame as the camera sends it.
std::vector<uint8_t> MakeFrame(int width, int height, uint8_t format = 1, uint32_t sequence = 1) {
  camsim::FrameBuilder builder;
  std::string error;
  EXPECT_TRUE(builder.Init(width, height, width >= 640 && height == 240 ? 422 : 420, 75, 0, &error))
      << error;
  camsim::FrameInfo info;
  info.sequence = sequence;
  info.time_ms = sequence * 40;
  info.picture_format = format;
  info.stream_number = 7;
  info.users_online = 3;
  info.overlay[0] = 5;
  std::vector<uint8_t> frame;
  EXPECT_TRUE(builder.Build(camsim::Scene{sequence * 40}, info, &frame));
  return frame;
}

// Puts a frame into receive buffer `index`, as the receiver hands it over.
uint8_t* Place(ViewerState& vs, const std::vector<uint8_t>& frame, int index = 0) {
  uint8_t* buffer = vs.frame_buffers[index];
  std::memcpy(buffer, frame.data(), frame.size());
  vs.current_frame.store(buffer);
  return buffer;
}

uint8_t* PutFrame(ViewerState& vs, int width, int height) {
  return Place(vs, MakeFrame(width, height));
}

// A viewer with its own attached decoder, as Start leaves it.
std::shared_ptr<ViewerState> DecodingViewer() {
  auto vs = std::make_shared<ViewerState>();
  vs->jpeg_decoder = MakeJpegDecoder();
  AttachJpegDecoder(*vs->jpeg_decoder);
  vs->decoder_attached = true;
  return vs;
}

class DecodeSlot : public ::testing::Test {
 protected:
  void TearDown() override { DetachJpegDecoder(*vs_->jpeg_decoder); }
  std::shared_ptr<ViewerState> vs_ = DecodingViewer();
};

TEST_F(DecodeSlot, FillsTheHiddenSlotFromTheFrame) {
  uint8_t* frame = PutFrame(*vs_, 320, 240);
  vs_->shown_picture.store(0);
  EXPECT_EQ(DecodeIntoSlot(*vs_), 0);
  const PictureSlot& hidden = vs_->pictures[1];
  EXPECT_EQ(hidden.bitmap_info.width.load(), 320);
  EXPECT_EQ(hidden.bitmap_info.height.load(), 240);
  EXPECT_EQ(hidden.bitmap_info.size_image.load(), 320u * 240 * 3);
  EXPECT_EQ(hidden.frame_info[0].load(), StreamFrameHeader(frame).PayloadLength());
  EXPECT_EQ(hidden.frame_info[2].load(), StreamFrameHeader(frame).PayloadLength());
  EXPECT_EQ(hidden.overlay[0], 5) << "the frame's overlay block is kept with the picture";
  EXPECT_EQ(vs_->pictures[0].bitmap_info.width.load(), 0) << "the shown slot is untouched";
  bool any = false;
  for (size_t i = 0; i < 320 * 240 * 3 && !any; ++i) any = hidden.pixels[i] != 0;
  EXPECT_TRUE(any);

  frame[StreamFrameHeader::kOverlayMarkOffset + 1] =
      0xB2;  // no overlay segment: the block is all zero
  EXPECT_EQ(DecodeIntoSlot(*vs_), 0);
  EXPECT_EQ(hidden.overlay[0], 0);
}

TEST_F(DecodeSlot, PictureLargerThanTheSlotLeavesTheSlotAlone) {
  uint8_t* frame = PutFrame(*vs_, 320, 240);
  ASSERT_EQ(DecodeIntoSlot(*vs_), 0);
  const std::vector<uint8_t> before(vs_->pictures[1].pixels,
                                    vs_->pictures[1].pixels + kPicturePixelBytes);
  StreamFrameWriter(frame).SetSize(800, 600);
  EXPECT_EQ(DecodeIntoSlot(*vs_), -1);
  EXPECT_EQ(vs_->pictures[1].bitmap_info.width.load(), 320);
  EXPECT_EQ(vs_->pictures[1].bitmap_info.height.load(), 240);
  EXPECT_EQ(0, std::memcmp(before.data(), vs_->pictures[1].pixels, kPicturePixelBytes));
}

TEST(FitsPictureSlot, HeaderSizesUpToTheSlot) {
  struct Case {
    uint32_t w, h;
    bool fits;
  } cases[] = {{720, 576, true}, {721, 576, false},   {720, 577, false},     {640, 480, true},
               {0, 0, true},     {1, 1244160, false}, {65535, 65535, false}, {16, 577, false}};
  for (const Case& c : cases) EXPECT_EQ(FitsPictureSlot(c.w, c.h), c.fits) << c.w << "x" << c.h;
}

TEST(FlipVertical, TurnsRowsUpsideDownButKeepsLeftAndRight) {
  auto vs = std::make_shared<ViewerState>();
  PictureSlot& p = vs->pictures[0];
  p.bitmap_info.width.store(2);
  p.bitmap_info.height.store(3);
  const uint8_t rows[3][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {13, 14, 15, 16, 17, 18}};
  std::memcpy(p.pixels, rows, sizeof rows);
  FlipVertical(*vs, p);
  EXPECT_EQ(0, std::memcmp(p.pixels, rows[2], 6));
  EXPECT_EQ(0, std::memcmp(p.pixels + 6, rows[1], 6));
  EXPECT_EQ(0, std::memcmp(p.pixels + 12, rows[0], 6));
}

// ---- One frame through the decode thread's steps -------------------------------------------

// What the decode thread's paints saw.
struct PaintLog {
  int paints = 0;
  int shown_at_paint = -1;
  bool for_wm_paint = true;
  bool frame_given_back = true;
};
PaintLog g_paints;

void WatchPaint(ViewerState& vs, bool for_wm_paint) {
  ++g_paints.paints;
  g_paints.shown_at_paint = vs.shown_picture.load();
  g_paints.for_wm_paint = for_wm_paint;
  g_paints.frame_given_back = IsFree(vs.current_frame.load());
  PaintPicture(vs, for_wm_paint);
}

// What the decode thread should show for `frame`: decoded by a decoder of its own, turned when
// asked, then filtered with a fresh filter state.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& frame, const FilterSettings& settings,
                              bool rotate, int32_t format) {
  const StreamFrameHeader header(frame.data());
  const int w = header.Width(), h = header.Height();
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
  auto decoder = MakeJpegDecoder();
  AttachJpegDecoder(*decoder);
  EXPECT_EQ(DecodeJpeg(*decoder, header.Payload(), header.PayloadLength(), pixels.data(),
                       static_cast<uint32_t>(pixels.size()), 1, 0),
            0);
  DetachJpegDecoder(*decoder);
  if (rotate) {
    std::vector<uint8_t> turned(pixels.size());
    const size_t row = static_cast<size_t>(w) * 3;
    for (int y = 0; y < h; ++y) std::memcpy(&turned[row * y], &pixels[row * (h - 1 - y)], row);
    pixels = turned;
  }
  auto filters = std::make_unique<FilterState>();
  ApplyPictureFilters(*filters, settings, format, pixels.data(), w, h);
  return pixels;
}

class ShowFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    g_paints = PaintLog{};
    int i = 0;
    for (const SettingDefault& row : kSettingDefaults) {
      std::strcpy(vs_->settings_names[i++], row.name);
    }
    Set(FilterSettings{}, false);
    thread_.filters = filters_.get();
    thread_.painter = FramePainter{WatchPaint};
  }
  void TearDown() override { DetachJpegDecoder(*vs_->jpeg_decoder); }
  void Set(const FilterSettings& f, bool rotate) {
    const std::pair<const char*, int32_t> values[] = {{kSettingBrightness, f.brightness},
                                                      {kSettingContrast, f.contrast},
                                                      {kSettingSaturation, f.saturation},
                                                      {kSettingSharpness, f.sharpness},
                                                      {kSettingSmooth, f.smooth},
                                                      {kSettingRotate, rotate ? 1 : 0},
                                                      {kSettingAwb, f.awb}};
    for (const auto& [name, value] : values)
      vs_->settings_values[FindSetting(*vs_, name)].store(value);
  }
  const PictureSlot& Shown() const { return vs_->pictures[vs_->shown_picture.load()]; }
  std::vector<uint8_t> ShownPixels() const {
    return std::vector<uint8_t>(Shown().pixels, Shown().pixels + Shown().bitmap_info.size_image);
  }

  std::shared_ptr<ViewerState> vs_ = DecodingViewer();
  std::unique_ptr<FilterState> filters_ = std::make_unique<FilterState>();
  DecodeThreadState thread_;
};

TEST_F(ShowFrames, TurnedThenFilteredPictureIsShownThenPaintedThenGivenBack) {
  FilterSettings settings;
  settings.smooth = 20;
  settings.brightness = 60;
  settings.contrast = 40;
  settings.saturation = 70;
  settings.sharpness = 50;
  struct Step {
    bool rotate;
    int shown;
  } steps[] = {{true, 1}, {false, 0}, {true, 1}};
  uint32_t sequence = 0;
  for (const Step& step : steps) {
    const std::vector<uint8_t> frame = MakeFrame(320, 240, 1, ++sequence);
    Set(settings, step.rotate);
    uint8_t* buffer = Place(*vs_, frame);
    ASSERT_EQ(ShowFrame(*vs_, thread_, buffer), FrameOutcome::kShown);
    EXPECT_EQ(vs_->shown_picture.load(), step.shown);
    EXPECT_EQ(Shown().frame_info[1].load(), sequence);
    EXPECT_EQ(ShownPixels(), Expected(frame, settings, step.rotate, 1)) << sequence;
    EXPECT_EQ(g_paints.paints, static_cast<int>(sequence)) << "one paint per frame";
    EXPECT_EQ(g_paints.shown_at_paint, step.shown) << "painted after the switch";
    EXPECT_FALSE(g_paints.for_wm_paint);
    EXPECT_FALSE(g_paints.frame_given_back) << "the frame is given back after the paint";
    EXPECT_TRUE(IsFree(buffer));
  }

  // The order shows: filtering before the turn would give another picture (the smoothing is
  // one-sided), and the filters did change it.
  const std::vector<uint8_t> frame = MakeFrame(320, 240, 1, 9);
  std::vector<uint8_t> filtered_then_turned = Expected(frame, settings, false, 1);
  const size_t row = 320 * 3;
  std::vector<uint8_t> turned(filtered_then_turned.size());
  for (int y = 0; y < 240; ++y) {
    std::memcpy(&turned[row * y], &filtered_then_turned[row * (239 - y)], row);
  }
  EXPECT_NE(turned, Expected(frame, settings, true, 1));
  EXPECT_NE(Expected(frame, settings, true, 1),
            Expected(frame, FilterSettings{0, 50, 50, 0, 0, 0}, true, 1));
}

std::vector<uint8_t> Patched(std::vector<uint8_t> frame, size_t at, std::vector<uint8_t> with) {
  std::copy(with.begin(), with.end(), frame.begin() + at);
  return frame;
}
// Where bytes written over a frame's picture break its entropy-coded data halfway down.
size_t BrokenHalfway(const std::vector<uint8_t>& frame) {
  return 40 + StreamFrameHeader(frame.data()).PayloadLength() / 2;
}
const std::vector<uint8_t> kGarbage = {0x13, 0x57, 0x9b, 0xdf, 0x24, 0x68};

// The decode thread filters a picture band by band while the decoder stores it. Whatever the
// frame and the settings, the slots hold the same bytes as when the picture is decoded whole,
// then filtered: broken data keeps the same old pixels, and a picture the decoder does not store
// whole at the camera's size, or settings that look at the whole picture first, take the
// whole-picture steps.
TEST_F(ShowFrames, BandByBandGivesTheBytesOfTheWholePictureSteps) {
  struct Frame {
    const char* name;
    std::vector<uint8_t> bytes;
    bool by_rows;  // whether default settings filter it band by band
  };
  const auto patched = Patched;
  const std::vector<uint8_t> vga = MakeFrame(320, 240, 1, 3);
  const size_t middle = BrokenHalfway(vga);
  const Frame frames[] = {
      {"320x240", vga, true},
      {"640x240 4:2:2", MakeFrame(640, 240, 1, 4), true},
      {"48x24, a short last unit row", MakeFrame(48, 24, 1, 5), true},
      {"16x8, too small to sharpen", MakeFrame(16, 8, 1, 6), true},
      {"broken data halfway", patched(vga, middle, kGarbage), true},
      {"camera says 16 rows fewer", patched(vga, 28, {224, 0}), false},
      {"no JPEG", patched(vga, 40, std::vector<uint8_t>(vga.size() - 40, 0)), false},
  };
  struct Settings {
    const char* name;
    FilterSettings filters;
    bool rotate;
    bool by_rows;
  } settings[] = {
      {"defaults", FilterSettings{}, false, true},
      {"defaults turned", FilterSettings{}, true, true},
      {"all neutral", FilterSettings{50, 50, 50, 0, 0, 0}, true, true},
      {"extremes", FilterSettings{100, 0, 0, 100, 0, -7}, false, true},
      {"white balance on", FilterSettings{45, 60, 65, 80, 0, 3}, false, false},
      {"smoothing", FilterSettings{45, 60, 65, 80, 5, 0}, true, false},
  };
  // Two viewers whose slots start with the same noise: one filters band by band, the other
  // takes the whole-picture steps.
  auto whole = DecodingViewer();
  auto whole_filters = std::make_unique<FilterState>();
  DecodeThreadState whole_thread;
  whole_thread.filters = whole_filters.get();
  whole_thread.painter = thread_.painter;
  whole_thread.by_rows = false;
  for (int i = 0; i < kSettingsCount; ++i)
    std::strcpy(whole->settings_names[i], vs_->settings_names[i]);
  uint32_t noise = 12345;
  for (int slot = 0; slot < 2; ++slot) {
    for (size_t i = 0; i < kPicturePixelBytes; ++i) {
      noise = noise * 1103515245 + 12345;
      vs_->pictures[slot].pixels[i] = whole->pictures[slot].pixels[i] =
          static_cast<uint8_t>(noise >> 16);
    }
  }
  for (const Settings& s : settings) {
    for (const Frame& f : frames) {
      SCOPED_TRACE(testing::Message() << f.name << ", " << s.name);
      Set(s.filters, s.rotate);
      for (int i = 0; i < kSettingsCount; ++i) {
        whole->settings_values[i].store(vs_->settings_values[i].load());
      }
      const uint32_t before = thread_.pictures_by_rows;
      ASSERT_EQ(ShowFrame(*vs_, thread_, Place(*vs_, f.bytes)), FrameOutcome::kShown);
      ASSERT_EQ(ShowFrame(*whole, whole_thread, Place(*whole, f.bytes)), FrameOutcome::kShown);
      EXPECT_EQ(thread_.pictures_by_rows - before, f.by_rows && s.by_rows ? 1u : 0u);
      for (int slot = 0; slot < 2; ++slot) {
        ASSERT_EQ(0, std::memcmp(vs_->pictures[slot].pixels, whole->pictures[slot].pixels,
                                 kPicturePixelBytes))
            << "slot " << slot;
      }
    }
  }
  EXPECT_EQ(whole_thread.pictures_by_rows, 0u);
  DetachJpegDecoder(*whole->jpeg_decoder);
}

// A turned picture is stored top row first. The rows that broken data leaves undecoded keep what
// the slot held, the right way up: turning them with the new rows would show an older picture
// upside down.
TEST_F(ShowFrames, RowsBrokenDataLeavesInATurnedPictureKeepTheOldPictureTheRightWayUp) {
  const FilterSettings neutral{50, 50, 50, 0, 0, 0};
  Set(neutral, true);
  const std::vector<uint8_t> frame = MakeFrame(320, 240, 1, 3);
  PictureSlot& hidden = vs_->pictures[(vs_->shown_picture.load() + 1) % 2];
  const size_t row = 320 * 3;
  for (size_t y = 0; y < 240; ++y) std::memset(hidden.pixels + y * row, static_cast<int>(y), row);
  const std::vector<uint8_t> old(hidden.pixels, hidden.pixels + 240 * row);
  const std::vector<uint8_t> broken = Patched(frame, BrokenHalfway(frame), kGarbage);
  ASSERT_EQ(ShowFrame(*vs_, thread_, Place(*vs_, broken)), FrameOutcome::kShown);
  ASSERT_EQ(&Shown(), &hidden);
  const JpegDecodeReport report = LastJpegDecodeReport(*vs_->jpeg_decoder);
  ASSERT_GT(report.failed_unit_rows, 0u);
  // The same data stored top row first over the same old rows.
  std::vector<uint8_t> expected = old;
  auto decoder = MakeJpegDecoder();
  AttachJpegDecoder(*decoder);
  const StreamFrameHeader header(broken.data());
  EXPECT_EQ(DecodeJpeg(*decoder, header.Payload(), header.PayloadLength(), expected.data(),
                       static_cast<uint32_t>(expected.size()), 0, 0),
            0);
  DetachJpegDecoder(*decoder);
  EXPECT_EQ(0, std::memcmp(hidden.pixels, expected.data(), expected.size()));
  // A unit row cut short keeps the old pixels from the break to the row's end: they stay where
  // they were, never moved to the other end.
  int kept = 0, turned = 0;
  for (size_t y = 0; y < 240; ++y) {
    const std::vector<uint8_t> last(hidden.pixels + (y + 1) * row - 3,
                                    hidden.pixels + (y + 1) * row);
    kept += last == std::vector<uint8_t>(3, static_cast<uint8_t>(y));
    turned += last == std::vector<uint8_t>(3, static_cast<uint8_t>(239 - y));
  }
  EXPECT_GT(kept, 0);
  EXPECT_EQ(turned, 0);
}

TEST_F(ShowFrames, PictureFormatChoosesLevelsAndWhiteBalance) {
  FilterSettings settings;
  settings.awb = 40;
  struct Case {
    int w, h;
    uint8_t camera_format;
    int32_t treated_as;
  } cases[] = {{320, 240, 5, 5}, {640, 240, 5, 8}, {320, 240, 1, 1}, {640, 480, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " format " << int(c.camera_format));
    DecodeThreadState fresh;  // the white-balance glide starts over for each case
    auto filters = std::make_unique<FilterState>();
    fresh.filters = filters.get();
    fresh.painter = thread_.painter;
    Set(settings, false);
    const std::vector<uint8_t> frame = MakeFrame(c.w, c.h, c.camera_format);
    ASSERT_EQ(ShowFrame(*vs_, fresh, Place(*vs_, frame)), FrameOutcome::kShown);
    EXPECT_EQ(vs_->picture_format.load(), c.treated_as);
    const std::vector<uint8_t> expected = Expected(frame, settings, false, c.treated_as);
    EXPECT_EQ(ShownPixels(), expected);
    if (c.treated_as != 5) {
      EXPECT_NE(expected, Expected(frame, settings, false, 5));
    }
  }
}

TEST_F(ShowFrames, PictureLargerThanASlotIsGivenBackAndThePreviousPictureStays) {
  const std::vector<uint8_t> good = MakeFrame(320, 240, 1, 1);
  ASSERT_EQ(ShowFrame(*vs_, thread_, Place(*vs_, good)), FrameOutcome::kShown);
  const int shown = vs_->shown_picture.load();
  const std::vector<uint8_t> pixels[2] = {
      std::vector<uint8_t>(vs_->pictures[0].pixels, vs_->pictures[0].pixels + kPicturePixelBytes),
      std::vector<uint8_t>(vs_->pictures[1].pixels, vs_->pictures[1].pixels + kPicturePixelBytes)};
  const std::vector<uint8_t> work(vs_->work_picture, vs_->work_picture + kPicturePixelBytes);
  const int32_t hidden_width = vs_->pictures[1 - shown].bitmap_info.width.load();
  const uint32_t counted = vs_->fps_frames;

  // Headers that claim more than a slot holds, on a small picture and on a real large one.
  const std::vector<uint8_t> large = MakeFrame(800, 600, 1, 2);
  ASSERT_LE(large.size(), kFrameBufferSize);
  struct Case {
    const std::vector<uint8_t>* frame;
    uint16_t w, h;
  } cases[] = {{&good, 721, 240},
               {&good, 320, 577},
               {&good, 65535, 65535},
               {&large, 800, 600},
               {&large, 720, 577}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    uint8_t* buffer = Place(*vs_, *c.frame, 3);
    const StreamFrameWriter header(buffer);
    header.SetSize(c.w, c.h);
    header.SetStreamNumber(9);
    header.SetMotionMark(1);
    header.SetPictureFormat(5);
    EXPECT_EQ(ShowFrame(*vs_, thread_, buffer), FrameOutcome::kRefused);
    EXPECT_TRUE(IsFree(buffer)) << "given back to the receiver";
    EXPECT_EQ(vs_->stream_number.load(), 9) << "the stream to close is still known";
    EXPECT_EQ(vs_->shown_picture.load(), shown);
    EXPECT_EQ(vs_->picture_format.load(), 1) << "the shown picture's fields stay";
    EXPECT_EQ(vs_->motion_event.load(), 0);
    EXPECT_EQ(Shown().bitmap_info.width.load(), 320);
    EXPECT_EQ(vs_->pictures[1 - shown].bitmap_info.width.load(), hidden_width)
        << "hidden slot untouched";
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(0, std::memcmp(pixels[i].data(), vs_->pictures[i].pixels, kPicturePixelBytes));
    }
    EXPECT_EQ(0, std::memcmp(work.data(), vs_->work_picture, kPicturePixelBytes));
    EXPECT_EQ(g_paints.paints, 1) << "nothing new to paint";
    EXPECT_EQ(vs_->fps_frames, counted) << "not counted as shown";
  }

  // The stream goes on: the next picture that fits is shown.
  const std::vector<uint8_t> next = MakeFrame(320, 240, 1, 3);
  EXPECT_EQ(ShowFrame(*vs_, thread_, Place(*vs_, next)), FrameOutcome::kShown);
  EXPECT_EQ(vs_->shown_picture.load(), 1 - shown);
  EXPECT_EQ(g_paints.paints, 2);
}

TEST_F(ShowFrames, EmptyFrameIsGivenBackUndecoded) {
  std::vector<uint8_t> frame = MakeFrame(320, 240);
  StreamFrameWriter(frame.data()).SetPayloadLength(0);
  uint8_t* buffer = Place(*vs_, frame);
  EXPECT_EQ(ShowFrame(*vs_, thread_, buffer), FrameOutcome::kEmpty);
  EXPECT_TRUE(IsFree(buffer));
  EXPECT_EQ(vs_->shown_picture.load(), 0);
  EXPECT_EQ(g_paints.paints, 0);
}

// A running recording is offered the shown picture as filtered, or the camera's JPEG as it came
// (the filters change nothing in it), into the next slot, which the recorder then owns.
TEST_F(ShowFrames, RecordingIsOfferedThePictureOrTheCamerasJpeg) {
  FilterSettings settings;
  settings.brightness = 60;
  settings.sharpness = 50;
  // The offered size is the first picture slot's, which holds a picture from the second frame on.
  for (uint32_t sequence : {1, 2}) {
    ASSERT_EQ(ShowFrame(*vs_, thread_, Place(*vs_, MakeFrame(320, 240, 1, sequence))),
              FrameOutcome::kShown);
  }
  for (const RecordingFormat format : {RecordingFormat::kI420, RecordingFormat::kCameraJpeg}) {
    const bool jpeg = format == RecordingFormat::kCameraJpeg;
    SCOPED_TRACE(jpeg ? "camera's JPEG" : "picture");
    std::vector<uint8_t> buffers[2];
    for (int i = 0; i < 2; ++i) {
      RecorderVideoSlot& slot = vs_->recorder.recorder_video_slots[i];
      const size_t size = jpeg ? kFramePayloadCapacity : 320 * 240 * 3;
      buffers[i].assign(size + 1, 0xEE);  // one byte more, to see nothing is written past it
      slot.buffer = buffers[i].data();
      slot.size = static_cast<int32_t>(size);
      slot.length = 0;
      slot.full = 0;
    }
    vs_->recorder.recorder_format.store(format);
    vs_->recorder.recorder_video_index.store(0);
    vs_->recorder.record_rate.store(1);
    vs_->recorder.recording_state.store(1);
    vs_->recorder.recorder_stop.store(0);
    vs_->recorder.recorder_frames_owed.store(1);  // offered at once
    Set(settings, true);
    const std::vector<uint8_t> frame = MakeFrame(320, 240, 1, 5);
    ASSERT_EQ(ShowFrame(*vs_, thread_, Place(*vs_, frame)), FrameOutcome::kShown);
    const RecorderVideoSlot& slot = vs_->recorder.recorder_video_slots[0];
    EXPECT_EQ(slot.full.load(), 1);
    EXPECT_EQ(vs_->recorder.recorder_video_index.load(), 1);
    EXPECT_EQ(vs_->recorder.recorder_frames_owed.load(), 0);
    const std::vector<uint8_t> wanted =
        jpeg ? std::vector<uint8_t>(frame.begin() + kFrameHeaderSize, frame.end()) : ShownPixels();
    ASSERT_EQ(slot.length.load(), static_cast<int32_t>(wanted.size()));
    EXPECT_TRUE(std::equal(wanted.begin(), wanted.end(), buffers[0].begin()));
    EXPECT_EQ(buffers[0][wanted.size()], 0xEE) << "nothing beyond the picture";
    // Within the rate's period nothing more is offered.
    ASSERT_EQ(ShowFrame(*vs_, thread_, Place(*vs_, MakeFrame(320, 240, 1, 6))),
              FrameOutcome::kShown);
    EXPECT_EQ(vs_->recorder.recorder_video_slots[1].full.load(), 0);
    for (RecorderVideoSlot& s : vs_->recorder.recorder_video_slots) {
      s.buffer = nullptr;
      s.size = 0;
    }
    vs_->recorder.recording_state.store(0);
  }
}

TEST_F(ShowFrames, SettingsKeepTheirLastValueAndSmoothBelowOneIsOff) {
  FilterSettings kept;
  struct Case {
    const char* name;
    int32_t value;
    int32_t FilterSettings::*field;
    int32_t read;
  } cases[] = {{"smooth", -3, &FilterSettings::smooth, 0},
               {"smooth", 0, &FilterSettings::smooth, 0},
               {"smooth", 1, &FilterSettings::smooth, 1},
               {"smooth", 90, &FilterSettings::smooth, 90},
               {"brightness", -20, &FilterSettings::brightness, -20},
               {"awb", 7, &FilterSettings::awb, 7}};
  for (const Case& c : cases) {
    for (int i = 0; i < kSettingsCount; ++i) std::memset(vs_->settings_names[i], 0, 16);
    std::strcpy(vs_->settings_names[4], c.name);
    vs_->settings_values[4].store(c.value);
    FilterSettings before = kept;
    ReadPictureSettings(*vs_, &kept);
    EXPECT_EQ(kept.*c.field, c.read) << c.name << " " << c.value;
    before.*c.field = c.read;
    EXPECT_EQ(0, std::memcmp(&before, &kept, sizeof kept)) << "the others keep their values";
  }
}

// Live, the newest waiting frame is shown and the older ones go back to the receiver at once,
// except that a frame marked for motion is shown so its motion picture is still taken; no
// pacing pause is taken, and the pacing state is left alone.
TEST_F(ShowFrames, LiveEdgeShowsTheNewestWaitingFrameWithoutAPause) {
  vs_->frame_queue = CreateQueue(10);
  ASSERT_NE(vs_->frame_queue, nullptr);
  struct Case {
    std::vector<uint8_t> motion;  // motion marks of the frames queued, oldest first
    int shown;                    // index of the frame that is shown
    int left;                     // frames still queued afterwards
  } cases[] = {{{0}, 0, 0}, {{0, 0, 0, 0}, 3, 0}, {{0, 1, 0, 0}, 1, 2}, {{1, 0}, 0, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t*> buffers;
    for (size_t k = 0; k < c.motion.size(); ++k) {
      std::vector<uint8_t> frame = MakeFrame(320, 240, 1, static_cast<uint32_t>(k + 1));
      StreamFrameWriter(frame.data()).SetMotionMark(c.motion[k]);
      buffers.push_back(Place(*vs_, frame, static_cast<int>(k)));
      ASSERT_EQ(QueuePush(vs_->frame_queue, buffers.back()), kQueueOk);
    }
    void* first = nullptr;
    ASSERT_EQ(QueuePop(vs_->frame_queue, 0, &first), kQueueOk);
    uint8_t* newest = NewestWaitingFrame(*vs_, static_cast<uint8_t*>(first));
    EXPECT_EQ(newest, buffers[c.shown]);
    for (int k = 0; k < c.shown; ++k) EXPECT_TRUE(IsFree(buffers[k])) << k;
    EXPECT_FALSE(IsFree(newest));
    EXPECT_EQ(QueueCount(vs_->frame_queue), c.left);
    void* rest = nullptr;
    while (QueuePop(vs_->frame_queue, 0, &rest) == kQueueOk) MarkFree(static_cast<uint8_t*>(rest));
    MarkFree(newest);
  }
  DestroyQueue(vs_->frame_queue);

  vs_->live_edge.store(1);
  vs_->pause_ms = 17.5f;
  vs_->queue_target = 7;
  ASSERT_EQ(ShowFrame(*vs_, thread_, PutFrame(*vs_, 320, 240)), FrameOutcome::kShown);
  EXPECT_EQ(vs_->pause_ms, 0.0f) << "the decode takes no pause";
  EXPECT_EQ(vs_->queue_target, 7u);
  vs_->live_edge.store(0);
  vs_->pause_ms = 17.5f;
  vs_->pause_step = 0.01f;  // as the thread starts
  vs_->pause_max = 35;
  ASSERT_EQ(ShowFrame(*vs_, thread_, PutFrame(*vs_, 320, 240)), FrameOutcome::kShown);
  EXPECT_GT(vs_->pause_ms, 17.5f) << "paced again: an empty queue lengthens the pause";
}

}  // namespace
}  // namespace ovix
