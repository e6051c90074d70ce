// A frame of the simulated camera decoded and painted as the decode thread paints it, written as
// PNG and read back. Set OVIX_PAINTED_FRAME to a file name to keep the picture for a look.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/camsim/frame.h"
#include "jpeg/jpeg_decoder.h"
#include "media/surface_image.h"
#include "platform/picture.h"
#include "tests/common/temp_drive.h"
#include "tests/view/painter_fixture.h"
#include "video/frame_decoder.h"

namespace ovix {
namespace {

class PaintedFrame : public test::PainterFixture {
 protected:
  void SetUp() override {
    PainterFixture::SetUp();
    // The viewer's own decoder, attached as Start leaves it.
    vs->jpeg_decoder = MakeJpegDecoder();
    AttachJpegDecoder(*vs->jpeg_decoder);
  }
  void TearDown() override {
    DetachJpegDecoder(*vs->jpeg_decoder);
    PainterFixture::TearDown();
  }
  // The camera's four texts and two regions, the way the simulator lays them out.
  void DecodeCameraFrame() {
    camsim::FrameBuilder builder;
    std::string error;
    ASSERT_TRUE(builder.Init(640, 480, 420, 80, 0, &error)) << error;
    std::array<camsim::OverlayText, 4> texts;
    texts[0] = {0, 0, 4, "2026-12-12 20:49:12"};
    texts[1] = {0, 1, 3, "Stream 1 640x480"};
    texts[2] = {4, 2, 6, "MD 15 15"};
    texts[3] = {1, 0, 1, "LAN users 1"};
    std::array<CamsimRegion, 4> regions{};
    regions[0] = {true, 0, 40, 200, 240, 400};
    regions[1] = {true, 3, 400, 120, 600, 300};
    camsim::FrameInfo info;
    info.sequence = 42;
    info.overlay = camsim::BuildOverlayBlock(texts, regions);
    camsim::Scene scene;
    scene.time_ms = 1234;
    std::vector<uint8_t> frame;
    ASSERT_TRUE(builder.Build(scene, info, &frame));
    ASSERT_LE(frame.size(), sizeof vs->frame_buffers[0]);
    std::memcpy(vs->frame_buffers[0], frame.data(), frame.size());
    vs->current_frame.store(vs->frame_buffers[0]);
    ASSERT_EQ(DecodeIntoSlot(*vs), 0);
    vs->shown_picture.store(1);
  }
  test::TempDriveC drive;
};

TEST_F(PaintedFrame, CameraFrameWithEveryOverlayWrittenAsPng) {
  DecodeCameraFrame();
  SetSwitches(0x3F);
  vs->status_text.Assign("fps=25");
  PaintPicture(*vs, false);

  // The region outlines in red and yellow; the texts in their colours on their lines.
  EXPECT_EQ(Box(0x0000FF).left, 40);
  EXPECT_EQ(Count(0x00FFFF, Rect{600, 120, 601, 301}), 181) << "right edge of region 2";
  EXPECT_GT(Count(0xFFFFFF, Line(0)), 50) << "the clock, white";
  EXPECT_GT(Count(0x00FFFF, Rect{320, 0, 640, line_height}), 20) << "stream text, right";
  EXPECT_GT(Count(0x00FF00, Line(1)), 20) << "LAN users, green";
  EXPECT_GT(Count(0xFFFF00, Line(4)), 20) << "MD, cyan, centred";
  EXPECT_GT(Count(0xFF0000, Rect{0, 480 - line_height, 640, 480}), 20) << "status line, blue";

  const char* keep = std::getenv("OVIX_PAINTED_FRAME");
  const std::string png = keep != nullptr ? keep : drive.Path("painted.png");
  std::string error;
  ASSERT_TRUE(WriteSurfaceImage(*window.surface, png, &error)) << error;
  Picture* back = LoadPictureFile(png.c_str());
  ASSERT_NE(back, nullptr);
  std::vector<uint8_t> expected(640 * 480 * 3);
  ReadSurfaceBits(*window.surface, expected.data(), expected.size());
  EXPECT_EQ(back->pixels, expected);
  ReleasePicture(back);
}

}  // namespace
}  // namespace ovix
