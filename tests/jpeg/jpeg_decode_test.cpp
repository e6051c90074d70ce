// The picture flow of DecodeJpeg: buffers, row order, clipping, early ends, the pause, DC-only
// blocks, and attach/detach.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>

#include "tests/common/jpeg_fixture.h"
#include "tests/common/jpeg_writer.h"

namespace ovix {
namespace {

using test::Chroma;
using test::Scene;

class JpegDecodeTest : public test::JpegDecoderTest {};

// A picture of DC-only blocks: dc[unit] holds the DC values of Y0..Y3 (Y0, Y1 in 422), Cb, Cr.
std::vector<uint8_t> DcPicture(int width, int height, bool layout420, uint8_t q_luma,
                               uint8_t q_chroma, const std::vector<std::array<int, 6>>& units) {
  // Every entry of a table takes the same value, so a DC coefficient is dequantised by exactly
  // q_luma or q_chroma.
  uint8_t ql[64], qc[64];
  std::memset(ql, q_luma, 64);
  std::memset(qc, q_chroma, 64);
  test::EntropyWriter w;
  // One DC predictor each for Y, Cb and Cr; the writer codes each block's DC against its
  // component's predictor, so the values in `units` are absolute and the predictors carry from
  // block to block and unit to unit.
  int preds[3] = {0, 0, 0};
  for (const std::array<int, 6>& u : units) {
    // Only block[0] is ever set, so every AC coefficient stays zero.
    int16_t block[64] = {};
    // A 4:2:0 unit has four luma blocks and a 4:2:2 unit two, so u[2] and u[3] go unused in 4:2:2.
    for (int b = 0; b < (layout420 ? 4 : 2); ++b) {
      block[0] = static_cast<int16_t>(u[b]);
      w.Block(block, &preds[0], false);
    }
    block[0] = static_cast<int16_t>(u[4]);
    w.Block(block, &preds[1], true);
    block[0] = static_cast<int16_t>(u[5]);
    w.Block(block, &preds[2], true);
  }
  return test::WithEoi(
      test::Concat(test::FrameHeaders(width, height, layout420, ql, qc), w.Finish()));
}

// The colour of a pixel from its 8.8 luma and chroma samples.
std::array<uint8_t, 3> Bgr(int64_t y, int64_t cb, int64_t cr) {
  // The multipliers are the JFIF conversion coefficients times 256, and the channels come out
  // blue, green, red; with y = 33728 and no chroma each channel is (256 * 33728) >> 16 = 131.
  const auto clamp = [](int64_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  };
  return {clamp((256 * y + 453 * cb) >> 16), clamp((256 * y - 88 * cb - 182 * cr) >> 16),
          clamp((256 * y + 358 * cr) >> 16)};
}

std::array<uint8_t, 3> PixelAt(const std::vector<uint8_t>& out, int width, int x, int y) {
  // Rows run top-down with no padding, which matches a decode with bottom_up false.
  const uint8_t* p = &out[(static_cast<size_t>(y) * width + x) * 3];
  return {p[0], p[1], p[2]};
}

TEST_F(JpegDecodeTest, BufferMustHoldThePicture) {
  const test::CameraPicture pic = test::MakeCameraPicture(Scene::kStreet, 32, 16, Chroma::k420, 75);
  const uint32_t size = 32 * 16 * 3;
  // The 16 extra bytes and the kOldPixel fill make any write by a refused decode, or past the
  // picture by an accepted one, visible.
  std::vector<uint8_t> out(size + 16, test::kOldPixel);
  const uint32_t count = static_cast<uint32_t>(pic.jpeg.size());
  // One byte short of width x height x 3: refused before a single pixel is written.
  EXPECT_EQ(DecodeJpeg(pic.jpeg.data(), count, out.data(), size - 1, 1, 0), -1);
  EXPECT_EQ(LastJpegDecodeReport().status, JpegStatus::kBufferTooSmall);
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), test::kOldPixel));
  EXPECT_EQ(DecodeJpeg(pic.jpeg.data(), count, out.data(), size, 1, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + size, out.end()),
            std::vector<uint8_t>(16, test::kOldPixel));
  // A null output is refused even with a size that fits.
  EXPECT_EQ(DecodeJpeg(pic.jpeg.data(), count, nullptr, size, 1, 0), -1);

  // 65535 x 21846 x 3 is 65534 modulo 2^32: a 32-bit size check would let it through.
  std::vector<uint8_t> huge = pic.jpeg;
  // FindSegment gives the 0xFF of the SOF0 marker; after marker, length and precision, bytes 5 and
  // 6 hold the height (0x5556 = 21846) and bytes 7 and 8 the width (0xFFFF = 65535). The wrapped
  // product, 65534, would fit the 100000 bytes given.
  const size_t sof = test::FindSegment(huge, 0xC0);
  huge[sof + 5] = 0x55;
  huge[sof + 6] = 0x56;
  huge[sof + 7] = 0xFF;
  huge[sof + 8] = 0xFF;
  std::vector<uint8_t> big(100000, test::kOldPixel);
  // The count stays the original length, since the edited header kept its size.
  EXPECT_EQ(DecodeJpeg(huge.data(), count, big.data(), static_cast<uint32_t>(big.size()), 1, 0),
            -1);
  EXPECT_EQ(big, std::vector<uint8_t>(big.size(), test::kOldPixel));
}

TEST_F(JpegDecodeTest, BottomUpIsTheRowMirrorOfTopDown) {
  for (const test::CameraPicture& pic : test::SmallCorpus()) {
    const std::vector<uint8_t> up = Decode(pic.jpeg, pic.width, pic.height, true);
    const std::vector<uint8_t> down = Decode(pic.jpeg, pic.width, pic.height, false);
    const size_t row = static_cast<size_t>(pic.width) * 3;
    for (int y = 0; y < pic.height; ++y) {
      // Row y of the bottom-up output must equal row height - 1 - y of the top-down one, byte for
      // byte.
      ASSERT_EQ(std::memcmp(&up[y * row], &down[(pic.height - 1 - y) * row], row), 0)
          << pic.name << " row " << y;
    }
  }
}

// Sizes that are not whole units: the units sticking out are stored only where they overlap
// the picture, which comes out as libjpeg-turbo decodes it, and nothing past it is touched.
TEST_F(JpegDecodeTest, PartialUnitsAreClippedToThePicture) {
  struct Size {
    int w, h;
    Chroma chroma;
  };
  // None of these sizes is a whole number of units: 37x21 in 4:2:0 needs 3 x 2 units of 16x16, and
  // 50x7 in 4:2:2 needs 4 units of 16x8 with one row of the unit height left over.
  for (const Size s : {Size{37, 21, Chroma::k420}, Size{1, 1, Chroma::k420},
                       Size{17, 9, Chroma::k422}, Size{50, 7, Chroma::k422}}) {
    const test::CameraPicture pic =
        test::MakeCameraPicture(Scene::kPortrait, s.w, s.h, s.chroma, 90);
    const size_t size = static_cast<size_t>(s.w) * s.h * 3;
    for (uint8_t bottom_up : {0, 1}) {
      std::vector<uint8_t> buffer(size + 64, test::kOldPixel);
      ASSERT_EQ(DecodeJpeg(pic.jpeg.data(), static_cast<uint32_t>(pic.jpeg.size()), buffer.data(),
                           static_cast<uint32_t>(size), bottom_up, 0),
                0);
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + size, buffer.end()),
                std::vector<uint8_t>(64, test::kOldPixel));
      const uint8_t* out = buffer.data();
      // Only the bottom-up output is compared with libjpeg-turbo's fast decode, with at most 12 of
      // difference in any byte.
      if (bottom_up) {
        const std::vector<uint8_t> ours(out, out + size);
        const std::vector<uint8_t> ref = test::TurboDecodeFast(pic.jpeg);
        EXPECT_LE(test::MaxAbsDiff(ours, ref), 12) << pic.name;
      }
    }
  }
}

TEST_F(JpegDecodeTest, DataEndingEarlyKeepsTheOldPixelsBelow) {
  for (const test::CameraPicture* pic : {&test::PhotoCorpus()[1], &test::PhotoCorpus().back()}) {
    const std::vector<uint8_t> full = Decode(pic->jpeg, pic->width, pic->height, false);
    JpegHeaderInfo info;
    ASSERT_EQ(ParseJpegHeaders(pic->jpeg.data(), static_cast<uint32_t>(pic->jpeg.size()), &info),
              0);
    // The scan is cut at half its entropy-coded length, so the decode runs out of data partway
    // down the picture.
    const size_t scan = static_cast<size_t>(info.scan_start - pic->jpeg.data());
    const std::vector<uint8_t> cut(pic->jpeg.begin(),
                                   pic->jpeg.begin() + scan + info.scan_length / 2);
    int result = -1;
    const std::vector<uint8_t> out = Decode(cut, pic->width, pic->height, false, &result);
    // Running out of data is not an error: the call returns 0 and only the report records it.
    EXPECT_EQ(result, 0);
    const JpegDecodeReport report = LastJpegDecodeReport();
    EXPECT_EQ(report.first_data_error, JpegDataError::kDataExhausted);
    ASSERT_GT(report.failed_unit_rows, 0u);
    // Every unit row from the first failed one down to the bottom counts as failed.
    EXPECT_EQ(report.failed_unit_rows, report.unit_rows - report.first_failed_row);
    const size_t unit_h = pic->chroma == Chroma::k420 ? 16 : 8;
    const size_t row = static_cast<size_t>(pic->width) * 3;
    const size_t done = report.first_failed_row * unit_h * row;  // rows above the failed one
    // The failed unit row itself may be partly written and is skipped: rows above it must match
    // the full decode, and everything from the next unit row down must still hold kOldPixel.
    const size_t kept = (report.first_failed_row + 1) * unit_h * row;
    EXPECT_EQ(std::memcmp(out.data(), full.data(), done), 0) << pic->name;
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + kept, out.end()),
              std::vector<uint8_t>(out.size() - kept, test::kOldPixel))
        << pic->name;
  }
}

TEST_F(JpegDecodeTest, UnitRowsOfEachLayout) {
  for (const test::CameraPicture& pic : test::PhotoCorpus()) {
    Decode(pic.jpeg, pic.width, pic.height);
    const uint32_t unit_h = pic.chroma == Chroma::k420 ? 16 : 8;
    // A unit is 16 rows high in 4:2:0 and 8 in 4:2:2; a 480-row 4:2:0 picture, for example, has 30
    // unit rows.
    EXPECT_EQ(LastJpegDecodeReport().unit_rows, static_cast<uint32_t>(pic.height) / unit_h);
    EXPECT_EQ(LastJpegDecodeReport().failed_unit_rows, 0u) << pic.name;
  }
}

// The pause is taken once, at the first unit row that starts at or below half the height.
TEST_F(JpegDecodeTest, PausesOnceHalfwayDown) {
  using Clock = std::chrono::steady_clock;
  // In milliseconds, as the timings below compare it.
  constexpr int32_t kPause = 250;
  struct Case {
    int height;
    Chroma chroma;
    bool pauses;
  };
  // Unit rows start at 0, 16, 32… in 4:2:0 and 0, 8… in 4:2:2: height 16 in 4:2:0 has only the row
  // at 0, below half (8), so no pause; height 32 pauses at row 16; height 48 pauses once, at 32,
  // the first row at or below 24.
  for (const Case c :
       {Case{16, Chroma::k420, false}, Case{32, Chroma::k420, true}, Case{8, Chroma::k422, false},
        Case{16, Chroma::k422, true}, Case{48, Chroma::k420, true}}) {
    const test::CameraPicture pic =
        test::MakeCameraPicture(Scene::kNight, 16, c.height, c.chroma, 75);
    std::vector<uint8_t> out(16 * 3 * static_cast<size_t>(c.height));
    const auto t0 = Clock::now();
    ASSERT_EQ(DecodeJpeg(pic.jpeg.data(), static_cast<uint32_t>(pic.jpeg.size()), out.data(),
                         static_cast<uint32_t>(out.size()), 1, kPause),
              0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    if (c.pauses) {
      EXPECT_GE(ms.count(), kPause) << c.height;
      // A second pause would take the call to at least 500 ms.
      EXPECT_LT(ms.count(), 2 * kPause) << c.height;
    } else {
      EXPECT_LT(ms.count(), kPause) << c.height;
    }
  }
  // A refused picture takes no pause.
  const auto t0 = Clock::now();
  // Bytes with no JPEG marker, so the headers are refused before any unit row is decoded.
  std::vector<uint8_t> junk(64, 0x11);
  std::vector<uint8_t> out(16 * 16 * 3);
  EXPECT_EQ(DecodeJpeg(junk.data(), 64, out.data(), static_cast<uint32_t>(out.size()), 1, kPause),
            -1);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(kPause));
}

// A block with only a DC coefficient F = d + p is 32 x F x q + 32768 everywhere; with zero
// chroma the pixel is that value >> 8. The predictors run across blocks and units.
TEST_F(JpegDecodeTest, DcOnlyBlocksFollowThePredictors) {
  // Unit 0, block 0: F = 10 gives 32 x 10 x 3 + 32768 = 33728, so each channel is 131; block 3's
  // -1300 gives -92032, and all three channels clamp to 0.
  const uint8_t q = 3, qc = 2;
  const std::vector<std::array<int, 6>> units = {
      {10, -25, 100, -1300, 0, 0},  // one 420 unit
      {55, 55, 0, 7, -40, 60},      // the next one, with chroma
  };
  // In 4:2:2 the third and fourth values of each unit are ignored, so the luma predictor runs over
  // 10, -25, 55 and 55.
  for (bool layout420 : {true, false}) {
    const int unit_h = layout420 ? 16 : 8;
    const std::vector<uint8_t> out =
        Decode(DcPicture(32, unit_h, layout420, q, qc, units), 32, unit_h, false);
    for (int u = 0; u < 2; ++u) {
      for (int b = 0; b < (layout420 ? 4 : 2); ++b) {
        // Bit 0 of b picks the right 8 columns of a unit and bit 1 the lower 8 rows; units sit 16
        // pixels apart.
        const int x0 = 16 * u + 8 * (b & 1), y0 = 8 * (b >> 1);
        const int64_t y = 32 * units[u][b] * q + 32768;
        const int64_t cb = 32 * units[u][4] * qc, cr = 32 * units[u][5] * qc;
        const std::array<uint8_t, 3> expected = Bgr(y, cb, cr);
        for (int r = 0; r < 8; ++r) {
          for (int c = 0; c < 8; ++c) {
            ASSERT_EQ(PixelAt(out, 32, x0 + c, y0 + r), expected)
                << "layout " << (layout420 ? 420 : 422) << " unit " << u << " block " << b;
          }
        }
      }
    }
  }
}

// Every picture starts with zero predictors, also after one whose data broke off.
TEST_F(JpegDecodeTest, EachPictureStartsAfresh) {
  const std::vector<uint8_t> pic = DcPicture(16, 16, true, 4, 4, {{30, 31, 32, 33, 5, -5}});
  const std::vector<uint8_t> first = Decode(pic, 16, 16);
  // A second decode of the same bytes matches the first, so no predictor carried over from the
  // first one.
  EXPECT_EQ(Decode(pic, 16, 16), first);
  const std::vector<uint8_t> broken(pic.begin(), pic.end() - 4);
  const std::vector<uint8_t> longer =
      DcPicture(16, 32, true, 4, 4, {{9, 9, 9, 9, 9, 9}, {100, 100, 100, 100, 100, 100}});
  // Cut 5 bytes short, so this two-unit picture breaks off with non-zero predictors left behind;
  // the decode of pic after it must still give the first result.
  Decode(std::vector<uint8_t>(longer.begin(), longer.end() - 5), 16, 32);
  EXPECT_EQ(Decode(pic, 16, 16), first);
}

// Attach counts viewers; the working blocks live from the first attach to the last detach.
TEST(JpegAttach, CountsViewersAndKeepsBlocksUntilTheLastDetach) {
  // Needs no attachment anywhere in the process when the test starts.
  ASSERT_EQ(JpegAttachCount(), 0);
  const test::CameraPicture pic = test::MakeCameraPicture(Scene::kStreet, 16, 16, Chroma::k420, 75);
  std::vector<uint8_t> out(16 * 16 * 3);
  const auto decode = [&] {
    return DecodeJpeg(pic.jpeg.data(), static_cast<uint32_t>(pic.jpeg.size()), out.data(),
                      static_cast<uint32_t>(out.size()), 1, 0);
  };
  // Before any attach the decode is refused with kNotAttached.
  EXPECT_EQ(decode(), -1);
  EXPECT_EQ(LastJpegDecodeReport().status, JpegStatus::kNotAttached);

  AttachJpegDecoder();
  AttachJpegDecoder();
  EXPECT_EQ(JpegAttachCount(), 2);
  EXPECT_TRUE(JpegBlocksAllocated());
  ASSERT_EQ(decode(), 0);
  const std::vector<uint8_t> first = out;
  DetachJpegDecoder();
  EXPECT_EQ(JpegAttachCount(), 1);
  EXPECT_TRUE(JpegBlocksAllocated());
  DetachJpegDecoder();
  EXPECT_EQ(JpegAttachCount(), 0);
  EXPECT_FALSE(JpegBlocksAllocated());
  EXPECT_EQ(decode(), -1);
  // The count stays at 0 rather than going below it.
  DetachJpegDecoder();  // one too many is ignored
  EXPECT_EQ(JpegAttachCount(), 0);

  AttachJpegDecoder();
  EXPECT_TRUE(JpegBlocksAllocated());
  // Zeroing the output first makes sure the decode after the re-attach really writes every byte it
  // is compared on.
  std::fill(out.begin(), out.end(), 0);
  ASSERT_EQ(decode(), 0);
  EXPECT_EQ(out, first);
  DetachJpegDecoder();
}

}  // namespace
}  // namespace ovix
