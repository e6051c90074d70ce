#include "video/frame_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "apps/camsim/frame.h"
#include "jpeg/jpeg_decoder.h"
#include "platform/little_endian.h"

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

// A frame as the camera sends it, placed in the viewer's first receive buffer.
uint8_t* PutFrame(ViewerState& vs, int width, int height, uint8_t users = 3) {
  camsim::FrameBuilder builder;
  std::string error;
  EXPECT_TRUE(builder.Init(width, height, 420, 75, 0, &error)) << error;
  camsim::FrameInfo info;
  info.stream_number = 7;
  info.users_online = users;
  info.overlay[0] = 5;
  std::vector<uint8_t> frame;
  EXPECT_TRUE(builder.Build(camsim::Scene{}, info, &frame));
  uint8_t* buffer = vs.frame_buffers[0];
  std::memcpy(buffer, frame.data(), frame.size());
  vs.current_frame.store(buffer);
  return buffer;
}

class DecodeSlot : public ::testing::Test {
 protected:
  void SetUp() override { AttachJpegDecoder(); }
  void TearDown() override { DetachJpegDecoder(); }
  std::shared_ptr<ViewerState> vs_ = std::make_shared<ViewerState>();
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

TEST_F(DecodeSlot, PictureLargerThanTheSlotIsNotShown) {
  uint8_t* frame = PutFrame(*vs_, 320, 240);
  StreamFrameWriter(frame).SetSize(800, 600);
  EXPECT_EQ(DecodeIntoSlot(*vs_), -1);
  EXPECT_EQ(vs_->pictures[1].bitmap_info.width.load(), 0);
  EXPECT_EQ(vs_->pictures[1].bitmap_info.size_image.load(), 0u);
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

}  // namespace
}  // namespace ovix
