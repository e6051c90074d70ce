// The header walk: what the camera profile accepts, what it rejects, and that no byte outside
// the data is ever read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "jpeg/jpeg_test_seams.h"
#include "tests/common/jpeg_fixture.h"
#include "tests/common/jpeg_scenes.h"
#include "tests/common/jpeg_writer.h"

namespace ovix {
namespace {

using test::Chroma;
using test::Scene;

class JpegParseTest : public test::JpegDecoderTest {
 protected:
  static const test::CameraPicture& Picture420() {
    static const test::CameraPicture p =
        test::MakeCameraPicture(Scene::kStreet, 48, 32, Chroma::k420, 75);
    return p;
  }
  static const test::CameraPicture& Picture422() {
    static const test::CameraPicture p =
        test::MakeCameraPicture(Scene::kPortrait, 48, 24, Chroma::k422, 75);
    return p;
  }
  static int Parse(const std::vector<uint8_t>& jpeg, JpegHeaderInfo* info) {
    return ParseJpegHeaders(jpeg.data(), static_cast<uint32_t>(jpeg.size()), info);
  }
};

TEST_F(JpegParseTest, CameraPictureGivesSizeLayoutAndScan) {
  struct Case {
    const test::CameraPicture* pic;
    bool layout420;
  };
  for (const Case& c : {Case{&Picture420(), true}, Case{&Picture422(), false}}) {
    const std::vector<uint8_t>& j = c.pic->jpeg;
    JpegHeaderInfo info;
    ASSERT_EQ(Parse(j, &info), 0);
    EXPECT_EQ(info.width, c.pic->width);
    EXPECT_EQ(info.height, c.pic->height);
    EXPECT_EQ((info.flags & kJpegFlagLayout420) != 0, c.layout420);
    const size_t sos = test::FindSegment(j, 0xDA);
    const size_t scan = sos + 2 + ((j[sos + 2] << 8) | j[sos + 3]);
    EXPECT_EQ(info.scan_start, j.data() + scan);
    EXPECT_EQ(info.scan_length, j.size() - scan);
  }
}

// Segments a camera may add, and junk around the markers, are skipped: the picture decodes as
// the clean one does.
TEST_F(JpegParseTest, SkippedSegmentsAndJunkLeaveThePictureAlone) {
  const test::CameraPicture& pic = Picture420();
  const std::vector<uint8_t> plain = test::RemoveSegments(pic.jpeg, 0xC4);  // no DHT
  const std::vector<uint8_t> expected = Decode(plain, pic.width, pic.height);
  const size_t sof = test::FindSegment(pic.jpeg, 0xC0);
  const size_t sos = test::FindSegment(pic.jpeg, 0xDA);
  const size_t plain_sof = test::FindSegment(plain, 0xC0);
  const size_t plain_sos = test::FindSegment(plain, 0xDA);
  struct Case {
    const char* name;
    std::vector<uint8_t> jpeg;
  };
  // Junk without 0xFF bytes: an 0xFF would start a marker segment.
  const std::vector<uint8_t> garbage = {0x00, 0x12, 0x7F, 0xD8, 0x33, 0xFE};
  const Case cases[] = {
      {"standard DHT segments", pic.jpeg},
      {"garbage before SOI", test::Concat(garbage, pic.jpeg)},
      {"fill bytes before markers",
       test::InsertAt(test::InsertAt(pic.jpeg, sos, {0xFF, 0xFF, 0xFF}), sof, {0xFF})},
      // Tables other than the standard ones are never used.
      {"DHT with other tables",
       test::InsertAt(plain, plain_sos, {0xFF, 0xC4, 0x00, 0x14, 0x00, 16, 0, 0, 0, 0, 0,
                                         0,    0,    0,    0,    0,    0,  0, 0, 0, 0, 0x42})},
      {"DRI with interval 0 after SOF0",
       test::InsertAt(plain, plain_sos, {0xFF, 0xDD, 0x00, 0x04, 0, 0})},
      {"COM and APP segments",
       test::InsertAt(plain, plain_sof, {0xFF, 0xFE, 0x00, 0x03, 0x41, 0xFF, 0xE5, 0x00, 0x02})},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Decode(c.jpeg, pic.width, pic.height) == expected) << c.name;
  }
}

TEST_F(JpegParseTest, OutOfProfileAndBrokenHeadersFail) {
  const std::vector<uint8_t>& j = Picture420().jpeg;
  const size_t sof = test::FindSegment(j, 0xC0);
  const size_t sos = test::FindSegment(j, 0xDA);
  const size_t dqt = test::FindSegment(j, 0xDB);
  const auto patched = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> p = j;
    p[at] = value;
    return p;
  };
  std::vector<uint8_t> dqt16 = {0xFF, 0xDB, 0x00, 0x83, 0x10};  // one 16-bit table
  dqt16.resize(dqt16.size() + 128, 0x01);
  std::vector<uint8_t> no_marker(200, 0x42);
  struct Case {
    const char* name;
    std::vector<uint8_t> jpeg;
    JpegStatus status;
  };
  const Case cases[] = {
      {"4:4:4 luma sampling", patched(sof + 11, 0x11), JpegStatus::kUnsupportedSampling},
      {"4:1:1 luma sampling", patched(sof + 11, 0x41), JpegStatus::kUnsupportedSampling},
      {"subsampled Cb", patched(sof + 14, 0x21), JpegStatus::kUnsupportedSampling},
      {"subsampled Cr", patched(sof + 17, 0x12), JpegStatus::kUnsupportedSampling},
      {"16-bit DQT", test::InsertAt(j, dqt, dqt16), JpegStatus::kBadQuantTable},
      {"DQT table 2", patched(dqt + 4, 0x02), JpegStatus::kBadQuantTable},
      {"DQT 16-bit precision flag", patched(dqt + 4, 0x10), JpegStatus::kBadQuantTable},
      {"DQT of odd length", patched(dqt + 3, 0x44), JpegStatus::kBadQuantTable},
      {"SOS before SOF0", test::RemoveSegments(j, 0xC0), JpegStatus::kScanBeforeFrame},
      {"progressive frame", patched(sof + 1, 0xC2), JpegStatus::kScanBeforeFrame},
      {"restart interval", test::InsertAt(j, sos, {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x08}),
       JpegStatus::kRestartInterval},
      {"segment longer than the data", test::InsertAt(j, sof, {0xFF, 0xE1, 0xF0, 0x00}),
       JpegStatus::kTruncatedSegment},
      {"no marker at all", no_marker, JpegStatus::kNoMarker},
      {"three bytes", {0xFF, 0xD8, 0xFF}, JpegStatus::kNoMarker},
  };
  for (const Case& c : cases) {
    JpegHeaderInfo info;
    EXPECT_EQ(Parse(c.jpeg, &info), -1) << c.name;
    EXPECT_EQ(LastJpegDecodeReport().status, c.status) << c.name;
    // DecodeJpeg refuses the same pictures, before writing anything.
    int result = 0;
    const std::vector<uint8_t> out = Decode(c.jpeg, 48, 32, true, &result);
    EXPECT_EQ(result, -1) << c.name;
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), test::kOldPixel)) << c.name;
  }
}

// A DRI before SOF0 does not clobber the layout either: the layout comes from SOF0 alone.
TEST_F(JpegParseTest, LayoutComesFromTheFrameHeaderOnly) {
  const std::vector<uint8_t>& j = Picture422().jpeg;
  const std::vector<uint8_t> with_dri =
      test::InsertAt(j, test::FindSegment(j, 0xC0), {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00});
  JpegHeaderInfo info;
  ASSERT_EQ(Parse(with_dri, &info), 0);
  EXPECT_EQ(info.flags & kJpegFlagLayout420, 0);
}

// The picture cut after every byte of its headers: each prefix is refused, and no read leaves
// the prefix (each one lives in a heap block of exactly its size, which the address sanitizer
// watches).
TEST_F(JpegParseTest, EveryTruncatedHeaderFailsWithinTheData) {
  const std::vector<uint8_t>& j = Picture420().jpeg;
  JpegHeaderInfo full;
  ASSERT_EQ(Parse(j, &full), 0);
  const size_t scan = static_cast<size_t>(full.scan_start - j.data());
  for (size_t n = 0; n < scan; ++n) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n == 0 ? 1 : n]);
    std::memcpy(copy.get(), j.data(), n);
    JpegHeaderInfo info;
    EXPECT_EQ(ParseJpegHeaders(copy.get(), static_cast<uint32_t>(n), &info), -1) << n;
  }
  // With the scan header complete but no entropy-coded data, the picture parses.
  JpegHeaderInfo info;
  EXPECT_EQ(ParseJpegHeaders(j.data(), static_cast<uint32_t>(scan), &info), 0);
  EXPECT_EQ(info.scan_length, 0u);
}

// Quantisation tables belong to the process, not to the picture.
TEST_F(JpegParseTest, PictureWithoutQuantTablesUsesTheLastOnes) {
  const test::CameraPicture& pic = Picture420();
  const std::vector<uint8_t> bare = test::RemoveSegments(pic.jpeg, 0xDB);
  const test::CameraPicture other =
      test::MakeCameraPicture(Scene::kNight, 16, 16, Chroma::k420, 20);

  const std::vector<uint8_t> own_tables = Decode(pic.jpeg, pic.width, pic.height);
  EXPECT_EQ(Decode(bare, pic.width, pic.height), own_tables);
  Decode(other.jpeg, other.width, other.height);
  EXPECT_NE(Decode(bare, pic.width, pic.height), own_tables);

  // One segment holding both tables loads the same tables as two segments.
  Decode(other.jpeg, other.width, other.height);
  EXPECT_EQ(Decode(test::MergeQuantTables(pic.jpeg), pic.width, pic.height), own_tables);
  EXPECT_EQ(Decode(bare, pic.width, pic.height), own_tables);
}

// Before the first DQT of the process both tables are zero: every coefficient vanishes and
// the picture is uniform grey.
TEST_F(JpegParseTest, FirstPictureWithoutQuantTablesIsGrey) {
  ResetJpegQuantTablesForTest();
  const test::CameraPicture& pic = Picture422();
  const std::vector<uint8_t> out =
      Decode(test::RemoveSegments(pic.jpeg, 0xDB), pic.width, pic.height);
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 128));
}

}  // namespace
}  // namespace ovix
