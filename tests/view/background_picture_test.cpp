/*
 * Loads a BMP named by background_path into the viewer state, paints it stretched over the video
 * window during idle paints while video is off, and draws it with DrawBackgroundPicture. Each test
 * writes its picture to a temporary drive c, loads it with LoadBackgroundPicture, and reads pixels
 * back through the painter fixture; TearDown releases whatever picture is still loaded.
 */
#include "view/background_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/image_file.h"
#include "platform/picture.h"
#include "tests/common/temp_drive.h"
#include "tests/view/painter_fixture.h"

namespace ovix {
namespace {

class BackgroundPicture : public test::PainterFixture {
 protected:
  // A 4x2 picture, left half red and right half green, as a BMP on drive c.
  void WritePicture(const std::string& relative) {
    // Two rows of four 3-byte pixels, 24 bytes in total: columns 0 and 1 take the first triple,
    // columns 2 and 3 the second.
    std::vector<uint8_t> pixels;
    for (int row = 0; row < 2; ++row) {
      for (int x = 0; x < 4; ++x) {
        pixels.insert(pixels.end(), x < 2 ? std::initializer_list<uint8_t>{0, 0, 255}
                                          : std::initializer_list<uint8_t>{0, 255, 0});
      }
    }
    // Creates the file through the drive first; WriteBmp24 then writes the picture at the same
    // relative name.
    drive.WriteFile(relative, "");
    std::string error;
    ASSERT_TRUE(WriteBmp24(drive.Path(relative), pixels.data(), 4, 2, &error)) << error;
  }
  void TearDown() override {
    // Released before the base TearDown gives back the device context.
    ReleaseBackgroundPicture(*vs);
    PainterFixture::TearDown();
  }
  test::TempDriveC drive;
};

TEST_F(BackgroundPicture, ShownStretchedWhileVideoIsOff) {
  WritePicture("pics/back.bmp");
  vs->background_path.Assign("c:\\pics\\back.bmp");
  LoadBackgroundPicture(*vs);
  ASSERT_NE(vs->background_picture, nullptr);
  window.surface->Clear(0);
  PaintIdle(*vs);
  // The 4-pixel-wide picture stretched to 640 gives each source column 160 pixels, so x 0 to 319
  // come from the left half and x 320 to 639 from the right half.
  EXPECT_EQ(At(0, 0), 0x0000FFu);
  EXPECT_EQ(At(319, 479), 0x0000FFu);
  EXPECT_EQ(At(320, 0), 0x00FF00u);
  EXPECT_EQ(At(639, 479), 0x00FF00u);

  // With video on the idle paint is the black field instead.
  vs->video_on.store(1);
  PaintIdle(*vs);
  EXPECT_EQ(At(0, 0), 0u);
}

TEST_F(BackgroundPicture, MissingOrUnreadableFileLeavesNoPictureAndAnEmptyPaint) {
  WritePicture("pics/back.bmp");
  vs->background_path.Assign("c:\\pics\\back.bmp");
  LoadBackgroundPicture(*vs);
  ASSERT_NE(vs->background_picture, nullptr);
  // Loading again releases the earlier picture first (the leak checker would see it).
  vs->background_path.Assign("c:\\pics\\missing.jpg");
  // A name with no file behind it leaves background_picture null.
  LoadBackgroundPicture(*vs);
  EXPECT_EQ(vs->background_picture, nullptr);
  drive.WriteFile("pics/text.jpg", "not a picture at all");
  vs->background_path.Assign("c:\\pics\\text.jpg");
  LoadBackgroundPicture(*vs);
  EXPECT_EQ(vs->background_picture, nullptr);

  // With no picture and video off, PaintIdle leaves this fill untouched.
  window.surface->Clear(0x123456);
  PaintIdle(*vs);
  EXPECT_EQ(At(320, 240), 0x123456u) << "nothing painted";
  EXPECT_FALSE(DrawBackgroundPicture(dc, Rect{0, 0, 10, 10}, nullptr));
  Picture picture;
  EXPECT_FALSE(DrawBackgroundPicture(nullptr, Rect{0, 0, 10, 10}, &picture));
}

}  // namespace
}  // namespace ovix
