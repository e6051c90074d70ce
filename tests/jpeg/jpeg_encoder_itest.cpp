// The encoder's files through other programs: ffmpeg decodes them without a warning, and
// `ovix-tool encode` turns a 24-bit bottom-up BMP into the same bytes as the encoder and refuses
// every other BMP with a one-line reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jpeg/jpeg_encoder.h"
#include "media/byte_order.h"
#include "tests/common/external_program.h"
#include "tests/common/jpeg_reference.h"
#include "tests/common/jpeg_scenes.h"
#include "tests/jpeg/encoder_reference.h"

namespace ovix {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::vector<uint8_t>& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string ReadText(const fs::path& path) {
  const std::vector<uint8_t> b = test::ReadFileBytes(path.string());
  return std::string(b.begin(), b.end());
}

struct BmpShape {
  int width, height;  // height < 0: top-down rows
  uint16_t bits = 24;
  uint32_t compression = 0;
  size_t cut = 0;  // bytes left off the end
};

// A BMP of the given shape; its pixels (rows padded to four bytes) come from `pixels`, rows of
// width * bits / 8 bytes.
std::vector<uint8_t> MakeBmp(const BmpShape& s, const std::vector<uint8_t>& pixels) {
  const int rows = s.height < 0 ? -s.height : s.height;
  const size_t row = static_cast<size_t>(s.width) * s.bits / 8, padded = (row + 3) & ~size_t{3};
  std::vector<uint8_t> f(54 + padded * rows, 0);
  f[0] = 'B';
  f[1] = 'M';
  WriteLe32(&f[2], static_cast<uint32_t>(f.size()));
  WriteLe32(&f[10], 54);
  WriteLe32(&f[14], 40);
  WriteLe32(&f[18], static_cast<uint32_t>(s.width));
  WriteLe32(&f[22], static_cast<uint32_t>(s.height));
  WriteLe16(&f[26], 1);
  WriteLe16(&f[28], s.bits);
  WriteLe32(&f[30], s.compression);
  for (int y = 0; y < rows; ++y) {
    const size_t from = std::min(pixels.size(), y * row);
    const size_t n = std::min(row, pixels.size() - from);
    std::copy_n(pixels.begin() + from, n, f.begin() + 54 + y * padded);
  }
  f.resize(f.size() - s.cut);
  return f;
}

class JpegEncoderProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  fs::path Path(const std::string& name) const { return dir_.path() / name; }

  // The tool beside this test program in the build tree.
  static fs::path Tool() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "apps" / "tool" /
           "ovix-tool";
  }
  int Encode(const fs::path& in, const fs::path& out, std::string* err,
             const std::string& options = "") {
    const int rc =
        test::RunCommand(Tool().string() + " encode " + in.string() + " " + out.string() + options +
                         " >" + Path("out.txt").string() + " 2>" + Path("err.txt").string());
    *err = ReadText(Path("err.txt"));
    return rc;
  }

  test::TempDir dir_{"ovix-encoder"};
};

// Camera sizes only: for scans of a few blocks (16 x 8 to 16 x 24) ffmpeg 5.1 reports "EOI
// missing" for libjpeg-turbo's own files just as for ours.
TEST_F(JpegEncoderProgramsTest, FfmpegDecodesEveryFileWithoutAWord) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed; this check needs it";
  struct Case {
    const char* name;
    int width, height;
    std::vector<uint8_t> pixels;  // bottom-up
    double min_psnr;              // of ffmpeg's decode against the picture
  };
  std::vector<Case> cases;
  const auto scene = [](test::Scene s, int w, int h) {
    return test::FlipRows(test::MakeScene(s, w, h, 2), w, h);
  };
  cases.push_back({"street", 640, 480, scene(test::Scene::kStreet, 640, 480), 30});
  cases.push_back({"night", 720, 576, scene(test::Scene::kNight, 720, 576), 30});
  cases.push_back({"portrait", 640, 240, scene(test::Scene::kPortrait, 640, 240), 30});
  const std::pair<int, int> noise_sizes[] = {{160, 112}, {160, 120}, {320, 240}, {352, 288},
                                             {640, 480}, {704, 576}, {720, 480}, {720, 576}};
  for (auto [w, h] : noise_sizes) {
    cases.push_back({"noise", w, h, test::NoisePicture(w, h, static_cast<uint32_t>(w * h)), 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << c.width << "x" << c.height);
    const std::vector<uint8_t> file = test::Encode(c.pixels, c.width, c.height);
    ASSERT_FALSE(file.empty());
    WriteFile(Path("in.jpg"), file);
    // The decode alone, in its own pixel format: not a word at warning level.
    ASSERT_EQ(test::RunCommand("ffmpeg -nostdin -v warning -i " + Path("in.jpg").string() +
                               " -f null - 2>" + Path("ffmpeg.txt").string()),
              0);
    EXPECT_EQ(ReadText(Path("ffmpeg.txt")), "");
    // Its pixels (rows top-down) against the picture.
    ASSERT_EQ(test::RunCommand("ffmpeg -nostdin -y -v error -i " + Path("in.jpg").string() +
                               " -f rawvideo -pix_fmt bgr24 " + Path("out.raw").string()),
              0);
    const std::vector<uint8_t> decoded = test::ReadFileBytes(Path("out.raw"));
    ASSERT_EQ(decoded.size(), c.pixels.size());
    EXPECT_GT(test::Psnr(test::FlipRows(decoded, c.width, c.height), c.pixels), c.min_psnr);
  }
}

TEST_F(JpegEncoderProgramsTest, ToolEncodesABottomUpBmpIntoTheEncodersBytes) {
  const auto pixels =
      test::FlipRows(test::MakeScene(test::Scene::kPortrait, 320, 240, 1), 320, 240);
  WriteFile(Path("in.bmp"), MakeBmp({320, 240}, pixels));
  std::string err;
  ASSERT_EQ(Encode(Path("in.bmp"), Path("out.jpg"), &err), 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(ReadText(Path("out.txt")), "");
  std::vector<uint8_t> expected;
  ASSERT_EQ(EncodePicture(pixels.data(), 320, 240, &expected), JpegEncodeStatus::kOk);
  EXPECT_EQ(test::ReadFileBytes(Path("out.jpg")), expected);
  // Timed repeats: one line with the time per picture, and the same file.
  ASSERT_EQ(Encode(Path("in.bmp"), Path("again.jpg"), &err, " --repeat 3"), 0) << err;
  const std::string line = ReadText(Path("out.txt"));
  EXPECT_EQ(line.rfind("320x240 4:2:2, ", 0), 0u) << line;
  EXPECT_NE(line.find(" us per picture (3 pictures)\n"), std::string::npos) << line;
  EXPECT_EQ(test::ReadFileBytes(Path("again.jpg")), expected);
}

TEST_F(JpegEncoderProgramsTest, ToolRefusesOtherBmpsWithOneLine) {
  const auto pixels = test::NoisePicture(64, 64, 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;  // a part of the line
  };
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  const Case cases[] = {
      {"32-bit", MakeBmp({32, 16, 32}, pixels), "32 bits per pixel"},
      {"8-bit", MakeBmp({32, 16, 8}, pixels), "8 bits per pixel"},
      {"top-down", MakeBmp({32, -16}, pixels), "top-down"},
      {"compressed", MakeBmp({32, 16, 24, 1}, pixels), "compressed"},
      {"width", MakeBmp({40, 16}, pixels), "multiple of 16"},
      {"height", MakeBmp({32, 12}, pixels), "multiple of 8"},
      {"rows", MakeBmp({16, 1208}, pixels), "1200 rows"},
      {"short", MakeBmp({32, 16, 24, 0, 10}, pixels), "too short"},
      {"not a bmp", text, "not a BMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in.bmp"), c.file);
    fs::remove(Path("out.jpg"));
    std::string err;
    EXPECT_EQ(Encode(Path("in.bmp"), Path("out.jpg"), &err), 1);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(Path("out.jpg")));
  }
}

}  // namespace
}  // namespace ovix
