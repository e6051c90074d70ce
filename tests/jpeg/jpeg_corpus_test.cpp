// The seed corpus of the decoder's fuzz target: small camera-profile pictures and the broken
// variants the decoder has to survive. With OVIX_WRITE_JPEG_CORPUS set, the test writes them
// into fuzz/corpus/jpeg; otherwise it checks the files there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/common/jpeg_fixture.h"
#include "tests/common/jpeg_writer.h"

namespace ovix {
namespace {

using test::Chroma;
using test::Scene;

// One corpus file: its name under fuzz/corpus/jpeg, its bytes, and what DecodeJpeg must return
// when the file is read back: 0 for every picture it decodes, the cut one included, and -1 for the
// one it refuses.
struct Seed {
  std::string name;
  std::vector<uint8_t> jpeg;
  int result;  // what DecodeJpeg returns for it
};

std::vector<Seed> Seeds() {
  std::vector<Seed> s;
  const auto cam = [](Scene scene, int w, int h, Chroma c, int q, uint32_t seed) {
    return test::MakeCameraPicture(scene, w, h, c, q, seed).jpeg;
  };
  s.push_back({"street_64x48_420_q75.jpg", cam(Scene::kStreet, 64, 48, Chroma::k420, 75, 1), 0});
  s.push_back(
      {"portrait_48x32_422_q50.jpg", cam(Scene::kPortrait, 48, 32, Chroma::k422, 50, 2), 0});
  s.push_back({"foliage_40x24_420_q90_one_dqt.jpg",
               test::MergeQuantTables(cam(Scene::kFoliage, 40, 24, Chroma::k420, 90, 3)), 0});
  s.push_back({"night_37x21_420_q70.jpg", cam(Scene::kNight, 37, 21, Chroma::k420, 70, 4), 0});
  s.push_back({"checkerboard_32x16_420_q85.jpg",
               cam(Scene::kCheckerboard, 32, 16, Chroma::k420, 85, 5), 0});
  // 0xC4 and 0xDB are the DHT and DQT markers, so this entry and the next lose all their Huffman
  // or quantisation tables and still have to decode to 0.
  s.push_back({"stripes_24x8_422_q95_no_dht.jpg",
               test::RemoveSegments(cam(Scene::kStripes, 24, 8, Chroma::k422, 95, 6), 0xC4), 0});
  s.push_back({"street_32x32_420_q60_no_dqt.jpg",
               test::RemoveSegments(cam(Scene::kStreet, 32, 32, Chroma::k420, 60, 7), 0xDB), 0});
  const std::vector<uint8_t> full = cam(Scene::kPortrait, 32, 32, Chroma::k420, 80, 8);
  // Keeps the first three quarters of the bytes, so the end of the file, EOI included, is gone;
  // the decode must still return 0.
  s.push_back({"portrait_32x32_420_q80_cut.jpg",
               std::vector<uint8_t>(full.begin(), full.end() - full.size() / 4), 0});
  const std::vector<uint8_t> dri = cam(Scene::kNight, 16, 16, Chroma::k420, 75, 9);
  // Inserts a DRI segment (length 4, restart interval 1) right before the SOS marker 0xDA; a
  // picture with restart intervals is refused with -1.
  s.push_back({"night_16x16_420_restart.jpg",
               test::InsertAt(dri, test::FindSegment(dri, 0xDA), {0xFF, 0xDD, 0, 4, 0, 1}), -1});
  // DC-only blocks with a long run of zeros that passes the end of a block.
  uint8_t q[64];
  for (uint8_t& v : q) v = 8;
  test::EntropyWriter w;
  w.Dc(12, false);
  // With k from 1 to 49 the coefficient index reaches 50; the ZRL below adds sixteen zeros,
  // carrying it to 66, past the 64 coefficients of a block.
  for (int k = 1; k < 50; ++k) w.Ac(0, 1, false);
  w.Zrl(false);
  s.push_back({"crafted_16x32_420_run_past_block.jpg",
               test::WithEoi(test::Concat(test::FrameHeaders(16, 32, true, q, q), w.Finish())), 0});
  return s;
}

TEST(JpegFuzzCorpus, SeedsAreSmallCameraPictures) {
  const std::string dir = std::string(OVIX_SOURCE_DIR) + "/fuzz/corpus/jpeg/";
  // Any value, even an empty one, turns writing on; written files are then read back and checked
  // like the existing ones.
  const bool write = std::getenv("OVIX_WRITE_JPEG_CORPUS") != nullptr;
  // Without an attached decoder DecodeJpeg returns -1, so the test attaches once for all seeds.
  AttachJpegDecoder();
  for (const Seed& seed : Seeds()) {
    const std::string path = dir + seed.name;
    if (write) {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr) << path;
      std::fwrite(seed.jpeg.data(), 1, seed.jpeg.size(), f);
      std::fclose(f);
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path << " (run with OVIX_WRITE_JPEG_CORPUS=1 to write it)";
    // One byte more than the 20 KiB limit is read, so an oversized file shows up as 20481 bytes
    // and fails the size check without being read in full.
    std::vector<uint8_t> data(20 * 1024 + 1);
    data.resize(std::fread(data.data(), 1, data.size(), f));
    std::fclose(f);
    // Files on disk are checked only for size and decode result; they are never compared with the
    // bytes Seeds() builds.
    EXPECT_LT(data.size(), 20u * 1024) << path;
    std::vector<uint8_t> out(720 * 576 * 3);
    EXPECT_EQ(DecodeJpeg(data.data(), static_cast<uint32_t>(data.size()), out.data(),
                         static_cast<uint32_t>(out.size()), 1, 0),
              seed.result)
        << path;
  }
  DetachJpegDecoder();
}

}  // namespace
}  // namespace ovix
