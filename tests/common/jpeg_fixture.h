#pragma once
// Shared set-up of the JPEG decoder tests: an attached decoder with the control's settings, and
// decoding into a buffer pre-filled with a marker byte (so unwritten pixels show).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "jpeg/jpeg_decoder.h"
#include "tests/common/jpeg_scenes.h"

namespace ovix::test {

constexpr uint8_t kOldPixel = 0x5A;

class JpegDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AttachJpegDecoder();
    Restore();
  }
  void TearDown() override {
    Restore();
    DetachJpegDecoder();
  }
  static void Restore() {
    SelectJpegArithmetic(JpegArithmetic::kVector);
    SelectJpegSimd(BestJpegSimd());
    SelectJpegEntropyCoder(JpegEntropyCoder::kTable);
  }

  // Decodes into width x height x 3 bytes pre-filled with kOldPixel; `result` gets the return.
  static std::vector<uint8_t> Decode(const std::vector<uint8_t>& jpeg, int width, int height,
                                     bool bottom_up = true, int* result = nullptr) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3, kOldPixel);
    const int r = DecodeJpeg(jpeg.data(), static_cast<uint32_t>(jpeg.size()), out.data(),
                             static_cast<uint32_t>(out.size()), bottom_up ? 1 : 0, 0);
    if (result != nullptr) {
      *result = r;
    } else {
      EXPECT_EQ(r, 0) << DescribeJpegStatus(LastJpegDecodeReport().status);
    }
    return out;
  }
};

// Camera pictures of every profile size and layout, from scenes of several kinds and qualities;
// made once per test program.
inline const std::vector<CameraPicture>& PhotoCorpus() {
  static const std::vector<CameraPicture> corpus = [] {
    std::vector<CameraPicture> c;
    struct Size {
      int w, h;
      Chroma chroma;
    };
    const Size sizes[] = {{640, 480, Chroma::k420},
                          {320, 240, Chroma::k420},
                          {720, 576, Chroma::k420},
                          {640, 240, Chroma::k422}};
    const Scene scenes[] = {Scene::kStreet, Scene::kPortrait, Scene::kFoliage, Scene::kNight};
    const int qualities[] = {50, 75, 90};
    uint32_t seed = 1;
    for (const Size& s : sizes) {
      for (Scene scene : scenes) {
        for (int q : qualities)
          c.push_back(MakeCameraPicture(scene, s.w, s.h, s.chroma, q, seed++));
      }
    }
    return c;
  }();
  return corpus;
}

// A smaller set for the slower checks (many decodes per picture).
inline const std::vector<CameraPicture>& SmallCorpus() {
  static const std::vector<CameraPicture> corpus = [] {
    std::vector<CameraPicture> c;
    c.push_back(MakeCameraPicture(Scene::kStreet, 96, 64, Chroma::k420, 75, 11));
    c.push_back(MakeCameraPicture(Scene::kFoliage, 64, 48, Chroma::k420, 90, 12));
    c.push_back(MakeCameraPicture(Scene::kPortrait, 80, 32, Chroma::k422, 60, 13));
    c.push_back(MakeCameraPicture(Scene::kNight, 48, 40, Chroma::k422, 85, 14));
    c.push_back(MakeCameraPicture(Scene::kStreet, 37, 21, Chroma::k420, 70, 15));
    c.push_back(MakeCameraPicture(Scene::kFoliage, 45, 13, Chroma::k422, 95, 16));
    return c;
  }();
  return corpus;
}

}  // namespace ovix::test
