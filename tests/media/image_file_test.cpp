/*
 * Tests the BMP reader and writer, the picture loader and the picture renderer on files written
 * into a temporary folder for each test. PictureFiles makes that folder in SetUp, removes it in
 * TearDown, and Path builds file names inside it. Most tests write pixels with WriteBmp24 or
 * WriteSurfaceImage, read them back with ReadBmp24 or LoadPictureFile and compare the bytes.
 * Others patch header bytes of a written file to check that broken or oversized pictures are
 * refused. One test draws on the Canvas fixture and probes pixels inside and around a stretched
 * picture.
 */
#include "media/image_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/picture_render.h"
#include "media/surface_image.h"
#include "platform/picture.h"
#include "tests/framework/gdi_canvas.h"

namespace ovix {
namespace {

namespace fs = std::filesystem;

class PictureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    dir = fs::temp_directory_path() / ("ovix-picture-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const char* name) const { return (dir / name).string(); }
  void WriteBytes(const char* name, const std::vector<uint8_t>& bytes) const {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  fs::path dir;
};

// Every pixel different, odd width so that BMP rows carry padding.
std::vector<uint8_t> Distinct(int32_t w, int32_t h) {
  std::vector<uint8_t> p(size_t(w) * h * 3);
  // 37 is odd, so any 256 consecutive bytes differ: i = 0 gives 11, i = 1 gives 48, i = 7 gives
  // 270, which wraps to 14.
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 37 + 11);
  return p;
}

TEST_F(PictureFiles, BmpRoundTripsThroughOurReaderAndStbImage) {
  const std::vector<uint8_t> pixels = Distinct(5, 3);
  std::string error;
  ASSERT_TRUE(WriteBmp24(Path("a.bmp"), pixels.data(), 5, 3, &error)) << error;
  // A 54-byte header and three rows, each 5 * 3 = 15 bytes padded to 16, a multiple of four.
  EXPECT_EQ(fs::file_size(Path("a.bmp")), 54u + 16u * 3u);

  std::vector<uint8_t> back;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ReadBmp24(Path("a.bmp"), &back, &w, &h, &error)) << error;
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  // The reader drops the row padding, so the 45 bytes come back in the order they were written.
  EXPECT_EQ(back, pixels);

  Picture* picture = LoadPictureFile(Path("a.bmp").c_str());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 5);
  EXPECT_EQ(picture->height, 3);
  EXPECT_EQ(picture->pixels, pixels);
  ReleasePicture(picture);
}

TEST_F(PictureFiles, ReadBmpTurnsATopDownFileBottomUpAndRefusesBadOnes) {
  const std::vector<uint8_t> pixels = Distinct(2, 2);
  std::string error;
  ASSERT_TRUE(WriteBmp24(Path("b.bmp"), pixels.data(), 2, 2, &error));
  std::ifstream in(Path("b.bmp"), std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  // Height -2: the same rows on disk now mean top row first.
  std::vector<uint8_t> top_down = file;
  // Offset 22 holds the height as a little-endian 32-bit number, and FE FF FF FF is -2.
  top_down[22] = 0xFE, top_down[23] = top_down[24] = top_down[25] = 0xFF;
  WriteBytes("top.bmp", top_down);
  std::vector<uint8_t> back;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ReadBmp24(Path("top.bmp"), &back, &w, &h, &error)) << error;
  // Rows are 6 bytes, and the reader returns them bottom-up, so the file's first row, now the top
  // one, comes back second.
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 6, pixels.begin() + 6));
  EXPECT_TRUE(std::equal(back.begin() + 6, back.end(), pixels.begin()));

  struct Bad {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  // Each case breaks one header field: the magic, 8 bits per pixel, compression 1, a width whose
  // top byte is 0x7F, a pixel offset far past the 70-byte file, and an info header size of 12.
  const Bad bads[] = {{"magic.bmp", 0, 'X'},  {"bits.bmp", 28, 8},      {"rle.bmp", 30, 1},
                      {"wide.bmp", 21, 0x7F}, {"offset.bmp", 11, 0x7F}, {"info.bmp", 14, 12}};
  for (const Bad& bad : bads) {
    std::vector<uint8_t> broken = file;
    broken[bad.offset] = bad.value;
    WriteBytes(bad.name, broken);
    error.clear();
    EXPECT_FALSE(ReadBmp24(Path(bad.name), &back, &w, &h, &error)) << bad.name;
    EXPECT_FALSE(error.empty()) << bad.name;
  }
  // 60 bytes is less than the 54 + 2 * 8 = 70 the header promises.
  file.resize(60);
  WriteBytes("short.bmp", file);
  EXPECT_FALSE(ReadBmp24(Path("short.bmp"), &back, &w, &h, &error));
  EXPECT_FALSE(ReadBmp24(Path("missing.bmp"), &back, &w, &h, &error));
  // The folder "no" does not exist, so the file cannot be created.
  EXPECT_FALSE(WriteBmp24((dir / "no" / "such.bmp").string(), pixels.data(), 2, 2, &error));
}

TEST_F(PictureFiles, LoadPictureRefusesWhatIsNotAPictureOrTooLarge) {
  const std::vector<uint8_t> garbage(1000, 0xFF);
  EXPECT_EQ(LoadPicture(garbage.data(), garbage.size()), nullptr);
  EXPECT_EQ(LoadPicture(nullptr, 10), nullptr);
  EXPECT_EQ(LoadPictureFile(Path("missing.png").c_str()), nullptr);
  // A BMP header that claims 100000 x 100000 pixels.
  std::vector<uint8_t> pixels = Distinct(2, 2);
  std::string error;
  ASSERT_TRUE(WriteBmp24(Path("c.bmp"), pixels.data(), 2, 2, &error));
  std::ifstream in(Path("c.bmp"), std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  // 0x0186A0 is 100000 in the low three bytes of width (offset 18) and height (offset 22); the top
  // bytes were already zero.
  for (size_t at : {18u, 22u}) file[at] = 0xA0, file[at + 1] = 0x86, file[at + 2] = 0x01;
  EXPECT_EQ(LoadPicture(file.data(), file.size()), nullptr);
}

TEST_F(Canvas, RenderPictureStretchesTheWholePictureIntoTheRectangle) {
  Make(20, 20);
  Picture picture;
  picture.width = 2;
  picture.height = 2;
  // Bottom-up: the first row in memory is the lower one.
  picture.pixels = {0, 0, 255, 0, 255, 0, /* top: */ 255, 0, 0, 255, 255, 255};
  // The rectangle's right and bottom edges are exclusive, so the 2 x 2 picture fills 4 x 4 pixels,
  // each source pixel covering a 2 x 2 block.
  EXPECT_TRUE(RenderPicture(dc.get(), &picture, Rect{10, 10, 14, 14}));
  EXPECT_EQ(At(10, 10), PixelOf(0xFF0000));  // blue, top left
  EXPECT_EQ(At(13, 11), PixelOf(0xFFFFFF));
  EXPECT_EQ(At(11, 12), PixelOf(0x0000FF));
  EXPECT_EQ(At(13, 13), PixelOf(0x00FF00));
  EXPECT_EQ(At(14, 14), kSentinel);
  EXPECT_EQ(At(9, 10), kSentinel);
  // A zero-width rectangle and a null picture are both refused.
  EXPECT_FALSE(RenderPicture(dc.get(), &picture, Rect{10, 10, 10, 14}));
  EXPECT_FALSE(RenderPicture(dc.get(), nullptr, Rect{0, 0, 4, 4}));
}

// The drawing calls together on one canvas, written as PNG and read back by stb_image. Set
// OVIX_GDI_CANVAS to a file name to keep the picture for a look.
TEST_F(PictureFiles, CanvasWrittenAsPngAndBmpReadsBackPixelForPixel) {
  Surface surface(320, 240);
  DeviceContext dc(&surface);
  surface.Clear(0x202020);
  // A picture with a gradient and a white frame, stretched twice as large into the top left.
  Picture picture;
  picture.width = 80;
  picture.height = 60;
  for (int r = 0; r < 60; ++r) {
    for (int x = 0; x < 80; ++x) {
      const bool frame = x == 0 || r == 0 || x == 79 || r == 59;
      picture.pixels.push_back(frame ? 255 : uint8_t(x * 3));
      picture.pixels.push_back(frame ? 255 : uint8_t(r * 4));
      picture.pixels.push_back(frame ? 255 : 128);
    }
  }
  // The 80 x 60 picture is drawn twice as large, into 160 x 120.
  RenderPicture(&dc, &picture, Rect{0, 0, 160, 120});
  SetBkMode(&dc, TRANSPARENT);
  SetTextColor(&dc, 0x00FFFF);
  Rect view{0, 0, 320, 240};
  DrawTextA(&dc, "\n\n\nline 3 left", -1, &view, DT_LEFT);
  SetTextColor(&dc, 0x00FF00);
  DrawTextA(&dc, "right \xE9t\xE9", -1, &view, DT_RIGHT);
  SetTextColor(&dc, 0xFFFFFF);
  DrawTextA(&dc, "\ncentre", -1, &view, DT_CENTER);
  SetTextColor(&dc, 0xFF0000);
  DrawTextA(&dc, " 12.5 fps 640 480 23456", -1, &view, DT_SINGLELINE | DT_BOTTOM);
  GdiHandle pen = CreatePen(PS_SOLID, 0, 0x0000FF);
  const GdiHandle old_pen = SelectObject(&dc, pen);
  MoveToEx(&dc, 180, 20);
  LineTo(&dc, 300, 20);
  LineTo(&dc, 300, 100);
  LineTo(&dc, 180, 100);
  LineTo(&dc, 180, 20);
  MoveToEx(&dc, 180, 20);
  LineTo(&dc, 300, 100);
  SelectObject(&dc, old_pen);
  DeleteObject(pen);
  // With R2_NOT and no brush, the rectangle's outline inverts what lies under it and leaves the
  // inside as it was.
  SetROP2(&dc, R2_NOT);
  SelectObject(&dc, GetStockObject(NULL_BRUSH));
  Rectangle(&dc, 40, 30, 120, 90);
  SetTextColor(&dc, 0xFFFF00);
  SetTextAlign(&dc, TA_CENTER | TA_BASELINE);
  TextOutA(&dc, 240, 160, "TextOut centre", -1);

  const char* keep = std::getenv("OVIX_GDI_CANVAS");
  // Setting OVIX_GDI_CANVAS keeps the PNG outside the folder that TearDown deletes.
  const std::string png = keep != nullptr ? keep : Path("canvas.png");
  std::string error;
  ASSERT_TRUE(WriteSurfaceImage(surface, png, &error)) << error;
  // The upper-case extension must still give a BMP, which the 'B' checked below confirms.
  ASSERT_TRUE(WriteSurfaceImage(surface, Path("canvas.BMP"), &error)) << error;
  std::vector<uint8_t> expected(320 * 240 * 3);
  // The surface's own bits are the reference that both files must reproduce exactly.
  ReadSurfaceBits(surface, expected.data(), expected.size());
  for (const std::string& file : {png, Path("canvas.BMP")}) {
    Picture* back = LoadPictureFile(file.c_str());
    ASSERT_NE(back, nullptr) << file;
    EXPECT_EQ(back->pixels, expected) << file;
    ReleasePicture(back);
  }
  std::ifstream bmp(Path("canvas.BMP"), std::ios::binary);
  EXPECT_EQ(bmp.get(), 'B');
  // A default Surface has no pixels, so writing it fails.
  EXPECT_FALSE(WriteSurfaceImage(Surface(), Path("empty.png"), &error));
}

}  // namespace
}  // namespace ovix
