// Several decoders in one process, as several viewers use them: each keeps its own quantisation
// tables and working blocks, and they decode at the same time without disturbing each other.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_test_seams.h"
#include "tests/common/jpeg_reference.h"
#include "tests/common/jpeg_scenes.h"

namespace ovix {
namespace {

using test::Chroma;
using test::Scene;

// One camera: its pictures with tables, the same without DQT, and what each decodes to.
struct Camera {
  test::CameraPicture with_tables;
  std::vector<uint8_t> without_tables;
  std::vector<uint8_t> expected;
};

std::vector<uint8_t> Decode(JpegDecoder& decoder, const std::vector<uint8_t>& jpeg, int w, int h) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3, 0x5A);
  const int r = DecodeJpeg(decoder, jpeg.data(), static_cast<uint32_t>(jpeg.size()), out.data(),
                           static_cast<uint32_t>(out.size()), 1, 0);
  if (r != 0) out.clear();
  return out;
}

Camera MakeCamera(Scene scene, int w, int h, Chroma chroma, int quality) {
  Camera c;
  c.with_tables = test::MakeCameraPicture(scene, w, h, chroma, quality, 5);
  c.without_tables = test::RemoveSegments(c.with_tables.jpeg, 0xDB);
  auto decoder = MakeJpegDecoder();
  AttachJpegDecoder(*decoder);
  c.expected = Decode(*decoder, c.with_tables.jpeg, w, h);
  DetachJpegDecoder(*decoder);
  return c;
}

// Two cameras whose quantisation tables differ (qualities 40 and 92).
class TwoCameras : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    a_ = new Camera(MakeCamera(Scene::kStreet, 96, 64, Chroma::k420, 40));
    b_ = new Camera(MakeCamera(Scene::kFoliage, 80, 48, Chroma::k422, 92));
  }
  static void TearDownTestSuite() {
    delete a_;
    delete b_;
  }
  static Camera* a_;
  static Camera* b_;
};
Camera* TwoCameras::a_ = nullptr;
Camera* TwoCameras::b_ = nullptr;

TEST_F(TwoCameras, PictureWithoutTablesUsesItsOwnDecodersLastTables) {
  const Camera& a = *a_;
  const Camera& b = *b_;
  const int aw = a.with_tables.width, ah = a.with_tables.height;
  const int bw = b.with_tables.width, bh = b.with_tables.height;
  ASSERT_FALSE(a.expected.empty());
  // The decoder is right, and the two cameras' tables make a visible difference.
  EXPECT_GT(test::Psnr(a.expected, test::TurboDecodeFast(a.with_tables.jpeg)), 30.0);

  auto da = MakeJpegDecoder();
  auto db = MakeJpegDecoder();
  AttachJpegDecoder(*da);
  AttachJpegDecoder(*db);
  // A new decoder has all-zero tables: the picture comes out uniform grey.
  const std::vector<uint8_t> grey = Decode(*da, a.without_tables, aw, ah);
  EXPECT_EQ(grey, std::vector<uint8_t>(grey.size(), 128));

  EXPECT_EQ(Decode(*da, a.with_tables.jpeg, aw, ah), a.expected);
  EXPECT_EQ(Decode(*db, b.with_tables.jpeg, bw, bh), b.expected);
  // Camera b's tables went into b's decoder only.
  EXPECT_EQ(Decode(*da, a.without_tables, aw, ah), a.expected);
  EXPECT_EQ(Decode(*db, b.without_tables, bw, bh), b.expected);
  // With b's tables, a's picture would look different: what the shared tables used to do.
  EXPECT_NE(Decode(*db, a.without_tables, aw, ah), a.expected);

  // The process's own decoder is a decoder like the others.
  AttachJpegDecoder();
  ResetJpegQuantTablesForTest();
  EXPECT_EQ(Decode(ProcessJpegDecoder(), a.without_tables, aw, ah), grey);
  DetachJpegDecoder();

  // Tables outlive a detach and re-attach (a viewer stopped and started again).
  DetachJpegDecoder(*da);
  AttachJpegDecoder(*da);
  EXPECT_EQ(Decode(*da, a.without_tables, aw, ah), a.expected);
  DetachJpegDecoder(*da);
  DetachJpegDecoder(*db);
}

TEST_F(TwoCameras, DecodersWorkInParallel) {
  constexpr int kRounds = 150;
  std::atomic<int> wrong{0};
  std::atomic<int> started{0};
  auto run = [&](const Camera& c) {
    auto decoder = MakeJpegDecoder();
    AttachJpegDecoder(*decoder);
    const int w = c.with_tables.width, h = c.with_tables.height;
    ++started;
    while (started.load() < 2) std::this_thread::yield();  // both decode at the same time
    for (int i = 0; i < kRounds; ++i) {
      // Every third picture comes without tables, as a camera may send them.
      const std::vector<uint8_t>& jpeg = i % 3 == 2 ? c.without_tables : c.with_tables.jpeg;
      if (Decode(*decoder, jpeg, w, h) != c.expected) ++wrong;
    }
    DetachJpegDecoder(*decoder);
  };
  std::thread ta(run, std::cref(*a_));
  std::thread tb(run, std::cref(*b_));
  ta.join();
  tb.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(JpegDecoders, AttachIsCountedPerDecoderAndInTheProcessTotal) {
  const int32_t total = JpegAttachCount();
  auto one = MakeJpegDecoder();
  auto two = MakeJpegDecoder();
  const test::CameraPicture pic = test::MakeCameraPicture(Scene::kNight, 32, 16, Chroma::k420, 75);
  EXPECT_TRUE(Decode(*one, pic.jpeg, 32, 16).empty());
  EXPECT_EQ(LastJpegDecodeReport(*one).status, JpegStatus::kNotAttached);

  AttachJpegDecoder(*one);
  EXPECT_TRUE(JpegBlocksAllocated(*one));
  EXPECT_FALSE(JpegBlocksAllocated(*two));
  EXPECT_EQ(JpegAttachCount(*one), 1);
  EXPECT_EQ(JpegAttachCount(), total + 1);
  EXPECT_FALSE(Decode(*one, pic.jpeg, 32, 16).empty());
  EXPECT_TRUE(Decode(*two, pic.jpeg, 32, 16).empty()) << "two is still detached";

  AttachJpegDecoder(*two);
  AttachJpegDecoder(*two);
  EXPECT_EQ(JpegAttachCount(), total + 3);
  DetachJpegDecoder(*one);
  EXPECT_FALSE(JpegBlocksAllocated(*one));
  EXPECT_TRUE(JpegBlocksAllocated(*two)) << "another decoder's detach leaves it alone";
  DetachJpegDecoder(*one);  // one too many is ignored
  EXPECT_EQ(JpegAttachCount(), total + 2);

  // A decoder that goes while attached takes its attachments out of the total.
  two.reset();
  EXPECT_EQ(JpegAttachCount(), total);
}

}  // namespace
}  // namespace ovix
