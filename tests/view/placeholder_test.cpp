#include "view/placeholder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/viewer_lifecycle.h"
#include "media/byte_order.h"
#include "tests/common/jpeg_reference.h"
#include "tests/common/temp_drive.h"

namespace ovix {
namespace {

namespace fs = std::filesystem;

// Where the white pixels of a picture (bottom-up, rows of width * 3) lie, in rows from the top.
struct Ink {
  int count = 0;
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  bool only_black_and_white = true;
};
Ink FindInk(const uint8_t* pixels, int32_t width, int32_t height) {
  Ink ink;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(height - 1 - y) * width * 3;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + x * 3;
      const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
      if (!white && (p[0] | p[1] | p[2]) != 0) ink.only_black_and_white = false;
      if (!white) continue;
      ++ink.count;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

TEST(RenderTextPicture, BmpImageOfTheWordInWhiteOnBlack) {
  const std::vector<uint8_t> bmp = RenderTextPicture(160, 120);
  ASSERT_EQ(bmp.size(), 54u + 160 * 120 * 3);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(ReadLe32(&bmp[2]), bmp.size());
  EXPECT_EQ(ReadLe32(&bmp[6]), 0u);
  EXPECT_EQ(ReadLe32(&bmp[10]), 54u);
  EXPECT_EQ(ReadLe32(&bmp[14]), 40u);
  EXPECT_EQ(ReadLe32(&bmp[18]), 160u);
  EXPECT_EQ(ReadLe32(&bmp[22]), 120u);
  EXPECT_EQ(ReadLe16(&bmp[26]), 1);
  EXPECT_EQ(ReadLe16(&bmp[28]), 24);
  for (size_t i = 30; i < 54; ++i) EXPECT_EQ(bmp[i], 0) << "header byte " << i;

  const Ink ink = FindInk(bmp.data() + 54, 160, 120);
  EXPECT_TRUE(ink.only_black_and_white);
  // Five letters of a face 12 pixels high with characters 12 wide on average: a word some 50
  // to 90 pixels wide and a few high, in the text cell whose corner is at (20, 50).
  EXPECT_GT(ink.count, 60);
  EXPECT_GE(ink.left, 20);
  EXPECT_LE(ink.left, 23);
  EXPECT_GE(ink.right - ink.left, 50);
  EXPECT_LE(ink.right - ink.left, 90);
  EXPECT_GE(ink.top, 50);
  EXPECT_LE(ink.bottom, 50 + 14);
  EXPECT_GE(ink.bottom - ink.top, 6);
}

TEST(RenderTextPicture, WhatFallsOutsideIsLeftOutAndNoWordLeavesItBlack) {
  // Cut at the right edge: the rest of the word is still there.
  const std::vector<uint8_t> narrow = RenderTextPicture(32, 120);
  ASSERT_EQ(narrow.size(), 54u + 32 * 120 * 3);
  const Ink cut = FindInk(narrow.data() + 54, 32, 120);
  EXPECT_GT(cut.count, 0);
  EXPECT_GE(cut.left, 20);
  EXPECT_LE(cut.right, 31);
  // The word begins below row 50 and the last row is never drawn: a black picture is left.
  struct Size {
    int32_t width, height;
  };
  for (const Size s : {Size{160, 40}, Size{160, 51}, Size{20, 120}}) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    const std::vector<uint8_t> black = RenderTextPicture(s.width, s.height);
    ASSERT_EQ(black.size(), 54u + static_cast<size_t>(s.width) * s.height * 3);
    EXPECT_EQ(ReadLe32(black.data() + 18), static_cast<uint32_t>(s.width));
    EXPECT_EQ(FindInk(black.data() + 54, s.width, s.height).count, 0);
    EXPECT_TRUE(FindInk(black.data() + 54, s.width, s.height).only_black_and_white);
  }
  EXPECT_TRUE(RenderTextPicture(0, 120).empty());
  EXPECT_TRUE(RenderTextPicture(160, -1).empty());
}

// In a process whose font look-up finds no font at all: the placeholder files of a first Start,
// and whether they came out black. Exits with 0 when they did.
[[noreturn]] void WritePlaceholdersWithoutFonts(const std::string& config) {
  setenv("FONTCONFIG_FILE", config.c_str(), 1);
  bool ok = false;
  {
    test::TempDriveC drive;  // gone before the exit
    WritePlaceholderFiles("CAM", RenderTextPicture(160, 120));
    const std::string bytes = drive.ReadFile("tmp/webcam/7CAM.jpg");
    int w = 0, h = 0;
    const std::vector<uint8_t> bgr = test::TurboDecode(
        std::vector<uint8_t>(bytes.begin(), bytes.end()), TJFLAG_BOTTOMUP, &w, &h);
    const bool black =
        !bgr.empty() && std::all_of(bgr.begin(), bgr.end(), [](uint8_t v) { return v < 8; });
    const bool empty_jpg = fs::exists(drive.Path("tmp/webcam/empty.jpg"));
    std::fprintf(stderr, "%dx%d black=%d empty.jpg=%d\n", w, h, black, empty_jpg);
    ok = w == 160 && h == 120 && black && empty_jpg;
  }
  std::exit(ok ? 0 : 1);
}

// Without any font the word draws nothing; Start still writes the placeholder files, black.
TEST(RenderTextPictureDeathTest, WithoutAFontThePlaceholdersAreWrittenBlack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string config = testing::TempDir() + "ovix-no-fonts.conf";
  {
    FILE* f = std::fopen(config.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", f);
    std::fclose(f);
  }
  EXPECT_EXIT(WritePlaceholdersWithoutFonts(config), testing::ExitedWithCode(0),
              "160x120 black=1 empty.jpg=1");
  std::remove(config.c_str());
}

class Placeholders : public ::testing::Test {
 protected:
  std::string Webcam(const std::string& name) const { return drive_.Path("tmp/webcam/" + name); }
  // The placeholder file as libjpeg-turbo reads it.
  void ExpectPlaceholder(const std::string& name) const {
    const std::string bytes = drive_.ReadFile("tmp/webcam/" + name);
    int w = 0, h = 0;
    const std::vector<uint8_t> bgr = test::TurboDecode(
        std::vector<uint8_t>(bytes.begin(), bytes.end()), TJFLAG_BOTTOMUP, &w, &h);
    ASSERT_FALSE(bgr.empty()) << name;
    EXPECT_EQ(w, 160) << name;
    EXPECT_EQ(h, 120) << name;
    // The word survives the encoding: bright pixels in its cell, dark ones elsewhere.
    int bright = 0;
    for (size_t i = 0; i < bgr.size(); i += 3) bright += bgr[i + 1] > 128 ? 1 : 0;
    EXPECT_GT(bright, 40) << name;
    EXPECT_LT(bright, 160 * 120 / 10) << name;
  }

  test::TempDriveC drive_;
};

TEST_F(Placeholders, StartWritesEveryMissingFileAndKeepsExistingOnes) {
  drive_.WriteFile("tmp/webcam/5CAM.jpg", "a snapshot taken earlier");
  auto vs = std::make_shared<ViewerState>();
  vs->video_on.store(1);
  vs->camera_id.Assign("CAM");
  vs->host.Assign("127.0.0.1");
  vs->port.store(9);  // nothing listens there in tests
  Start(*vs);
  Stop(*vs);
  ExpectPlaceholder("empty.jpg");
  for (int n = 0; n < 48; ++n) {
    if (n == 5) continue;
    ASSERT_TRUE(fs::exists(Webcam(std::to_string(n) + "CAM.jpg"))) << n;
  }
  ExpectPlaceholder("0CAM.jpg");
  ExpectPlaceholder("47CAM.jpg");
  EXPECT_EQ(drive_.ReadFile("tmp/webcam/5CAM.jpg"), "a snapshot taken earlier");
  EXPECT_FALSE(fs::exists(Webcam("48CAM.jpg")));
  EXPECT_EQ(drive_.ReadFile("tmp/webcam/0CAM.jpg"), drive_.ReadFile("tmp/webcam/empty.jpg"));

  // The next Start recreates what went missing and leaves the rest as it is.
  drive_.WriteFile("tmp/webcam/empty.jpg", "a background picture of the user's");
  fs::remove(Webcam("9CAM.jpg"));
  vs->stop_flag.store(0);  // as the control window's creation does before Start
  Start(*vs);
  Stop(*vs);
  ExpectPlaceholder("9CAM.jpg");
  EXPECT_EQ(drive_.ReadFile("tmp/webcam/empty.jpg"), "a background picture of the user's");
  EXPECT_EQ(drive_.ReadFile("tmp/webcam/5CAM.jpg"), "a snapshot taken earlier");
}

TEST_F(Placeholders, OnlyWithVideoOnExactlyOne) {
  auto vs = std::make_shared<ViewerState>();
  vs->video_on.store(2);
  vs->host.Assign("127.0.0.1");
  vs->port.store(9);
  Start(*vs);
  Stop(*vs);
  EXPECT_FALSE(fs::exists(Webcam("empty.jpg")));
  EXPECT_FALSE(fs::exists(Webcam("0.jpg")));
}

TEST_F(Placeholders, NoPlaceholderPictureWritesNothing) {
  WritePlaceholderFiles("", {});
  WritePlaceholderFiles("", std::vector<uint8_t>(54 + 10, 0));
  WritePlaceholderFiles("", RenderTextPicture(160, 121));
  EXPECT_FALSE(fs::exists(drive_.Path("tmp")));
  WritePlaceholderFiles("", RenderTextPicture(160, 120));
  ExpectPlaceholder("empty.jpg");
  ExpectPlaceholder("0.jpg");
  ExpectPlaceholder("47.jpg");
}

}  // namespace
}  // namespace ovix
