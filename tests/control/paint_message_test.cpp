#include "control/paint_message.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/gdi.h"

namespace ovix {
namespace {

// Before the first frame the paint message shows the idle field; once a frame was shown, the
// picture (without the status line, which only the decode thread draws).
TEST(PaintMessage, IdleFieldUntilAFrameWasShownThenThePicture) {
  auto vs = std::make_shared<ViewerState>();
  Window window;
  window.width.store(64);
  window.height.store(48);
  vs->video_window = &window;
  vs->video_on.store(1);
  PictureSlot& slot = vs->pictures[0];
  slot.bitmap_info.width.store(1);
  slot.bitmap_info.height.store(1);
  slot.pixels[0] = 0x40;  // blue
  slot.pixels[1] = 0x80;  // green
  slot.pixels[2] = 0xC0;  // red
  Surface* surface = GetWindowSurface(&window);
  surface->Clear(0xFFFFFF);

  EXPECT_EQ(OnVideoWindowPaint(*vs), 0);
  EXPECT_EQ(ColorOfPixel(surface->Row(5)[5]), 0u) << "black idle field";

  uint8_t frame[8] = {};
  vs->current_frame.store(frame);
  vs->overlay_switches[4].store(1);
  vs->status_text.Assign("fps=25");
  EXPECT_EQ(OnVideoWindowPaint(*vs), 0);
  for (int y : {0, 47}) EXPECT_EQ(ColorOfPixel(surface->Row(y)[5]), 0x4080C0u) << y;
}

}  // namespace
}  // namespace ovix
