// Entropy decoding: the look-ahead decoder against the one-bit-at-a-time reference, and what
// broken data does to the unit rows.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/jpeg_fixture.h"
#include "tests/common/jpeg_writer.h"

namespace ovix {
namespace {

using test::Chroma;
using test::Scene;

class JpegEntropyTest : public test::JpegDecoderTest {
 protected:
  struct Outcome {
    int result;
    std::vector<uint8_t> pixels;
    JpegDecodeReport report;
  };
  static Outcome Run(const std::vector<uint8_t>& jpeg, int w, int h, JpegEntropyCoder coder) {
    SelectJpegEntropyCoder(coder);
    Outcome o;
    o.pixels = Decode(jpeg, w, h, true, &o.result);
    o.report = LastJpegDecodeReport();
    SelectJpegEntropyCoder(JpegEntropyCoder::kTable);
    return o;
  }
  static void ExpectSameAsBitwise(const std::vector<uint8_t>& jpeg, int w, int h,
                                  const std::string& what) {
    const Outcome table = Run(jpeg, w, h, JpegEntropyCoder::kTable);
    const Outcome bitwise = Run(jpeg, w, h, JpegEntropyCoder::kBitwise);
    EXPECT_EQ(table.result, bitwise.result) << what;
    EXPECT_TRUE(table.pixels == bitwise.pixels) << what;
    EXPECT_EQ(table.report.failed_unit_rows, bitwise.report.failed_unit_rows) << what;
    EXPECT_EQ(table.report.first_failed_row, bitwise.report.first_failed_row) << what;
    EXPECT_EQ(table.report.first_data_error, bitwise.report.first_data_error) << what;
  }
};

// Whole pictures, intact and damaged in many ways: the same pixels, the same unit rows cut
// short, for the same reason.
TEST_F(JpegEntropyTest, LookAheadDecoderMatchesTheBitwiseReference) {
  std::mt19937 rng(20240611);
  std::vector<const test::CameraPicture*> pics;
  for (const test::CameraPicture& p : test::SmallCorpus()) pics.push_back(&p);
  pics.push_back(&test::PhotoCorpus()[2]);   // 640x480, quality 90
  pics.push_back(&test::PhotoCorpus()[43]);  // 640x240 4:2:2
  for (const test::CameraPicture* pic : pics) {
    const std::vector<uint8_t>& j = pic->jpeg;
    JpegHeaderInfo info;
    ASSERT_EQ(ParseJpegHeaders(j.data(), static_cast<uint32_t>(j.size()), &info), 0);
    const size_t scan = static_cast<size_t>(info.scan_start - j.data());
    std::uniform_int_distribution<size_t> in_scan(scan, j.size() - 1);
    ExpectSameAsBitwise(j, pic->width, pic->height, pic->name);
    for (int i = 0; i < 12; ++i) {
      const size_t at = in_scan(rng);
      ExpectSameAsBitwise(std::vector<uint8_t>(j.begin(), j.begin() + at), pic->width, pic->height,
                          pic->name + " cut at " + std::to_string(at));
    }
    for (int i = 0; i < 40; ++i) {
      std::vector<uint8_t> d = j;
      for (int f = 0; f <= i % 3; ++f) d[in_scan(rng)] ^= static_cast<uint8_t>(1u << (rng() % 8));
      ExpectSameAsBitwise(d, pic->width, pic->height,
                          pic->name + " bit flips " + std::to_string(i));
    }
    for (int i = 0; i < 10; ++i) {
      std::vector<uint8_t> d = j;
      const size_t at = in_scan(rng);
      for (size_t k = at; k < d.size() && k < at + 1 + rng() % 64; ++k) {
        d[k] = static_cast<uint8_t>(i % 2 ? 0xFF : rng());
      }
      ExpectSameAsBitwise(d, pic->width, pic->height, pic->name + " junk run " + std::to_string(i));
    }
  }
}

// The byte after every 0xFF in the scan is dropped, whatever it is.
TEST_F(JpegEntropyTest, ByteAfterEveryFFIsDropped) {
  const test::CameraPicture& pic = test::PhotoCorpus()[2];
  const std::vector<uint8_t> expected = Decode(pic.jpeg, pic.width, pic.height);
  JpegHeaderInfo info;
  ParseJpegHeaders(pic.jpeg.data(), static_cast<uint32_t>(pic.jpeg.size()), &info);
  std::vector<uint8_t> d = pic.jpeg;
  const size_t scan = static_cast<size_t>(info.scan_start - pic.jpeg.data());
  const uint8_t others[] = {0xD9, 0xD0, 0x37, 0xFF, 0xC4};
  int replaced = 0;
  for (size_t i = scan; i + 1 < d.size() - 2; ++i) {
    if (d[i] == 0xFF && d[i + 1] == 0x00) {
      d[i + 1] = others[replaced++ % 5];
      ++i;
    }
  }
  ASSERT_GT(replaced, 20);
  EXPECT_EQ(Decode(d, pic.width, pic.height), expected);
}

// Blocks that end at or next to the last position, or right after their DC, with several
// next blocks whose codes follow straight on: the look-ahead decoder ends each block where the
// reference does, so the pixels are the same and nothing is reported.
TEST_F(JpegEntropyTest, BlockEndsMatchTheBitwiseReference) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> coefficients;  // zig-zag position, value
    bool zero_run_to_end;  // sixteen zeros from position 48 end the block, no end-of-block
                           // (runs between the coefficients at most 15)
  };
  const Case cases[] = {
      {"DC only", {}, false},
      {"last position only", {{63, 1}}, false},
      {"last two positions", {{62, -2}, {63, 3}}, false},
      {"run of 14 to the last position", {{48, 5}, {63, -1}}, false},
      {"run of 15 to the last position", {{1, 9}, {47, 2}, {63, 1}}, false},
      {"end of block after position 62", {{1, 1}, {2, -1}, {62, 1}}, false},
      {"corner and beyond", {{9, 7}, {10, -7}, {11, 1}}, false},
      {"zero run to the end", {{3, -3}, {18, 2}, {33, 1}, {47, 1}}, true},
  };
  uint8_t q[64];
  std::memset(q, 3, 64);
  for (const Case& c : cases) {
    for (int next_dc : {0, 1, -1, 5, -10, -40, 300}) {
      test::EntropyWriter w;
      int preds[3] = {0, 0, 0};
      int16_t block[64] = {};
      block[0] = 12;
      for (const auto& [k, v] : c.coefficients) block[jpeg::kZigzag[k]] = static_cast<int16_t>(v);
      if (c.zero_run_to_end) {
        w.Dc(block[0], false);
        preds[0] = block[0];
        int last = 0;
        for (const auto& [k, v] : c.coefficients) {
          w.Ac(k - last - 1, v, false);
          last = k;
        }
        w.Zrl(false);
      } else {
        w.Block(block, &preds[0], false);
      }
      int16_t other[64] = {};
      other[0] = static_cast<int16_t>(12 + next_dc);
      other[jpeg::kZigzag[1]] = 4;
      for (int b = 1; b < 4; ++b) w.Block(other, &preds[0], false);
      other[0] = -5;
      w.Block(other, &preds[1], true);
      w.Block(other, &preds[2], true);
      const std::vector<uint8_t> jpeg =
          test::WithEoi(test::Concat(test::FrameHeaders(16, 16, true, q, q), w.Finish()));
      const std::string what = std::string(c.name) + ", next DC " + std::to_string(next_dc);
      EXPECT_EQ(Run(jpeg, 16, 16, JpegEntropyCoder::kTable).report.failed_unit_rows, 0u) << what;
      ExpectSameAsBitwise(jpeg, 16, 16, what);
    }
  }
}

// Values whose extra bits run past the decoder's look-ahead, first or second of a pair, up to
// the last position, in every block of a unit, after DC differences of every category (the
// longest chroma DC codes too): the same pixels as the reference, and nothing reported.
TEST_F(JpegEntropyTest, LongValuesMatchTheBitwiseReference) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> coefficients;  // zig-zag position, value
  };
  const Case cases[] = {
      {"long values alone", {{1, 40}, {2, -40}, {5, 100}, {6, -7}, {9, 33}}},
      {"short then long", {{1, 1}, {2, 20}, {3, -1}, {4, -25}, {5, 2}, {6, -12}}},
      {"long then the end", {{1, -33}}},
      {"long at the last position", {{61, 1}, {62, -1}, {63, 40}}},
      {"short then long at the last position", {{62, 1}, {63, -20}}},
      {"long after sixteen zeros", {{3, 63}, {20, -63}, {21, 600}}},
  };
  const int dcs[] = {0, 1, -3, 6, -12, 25, -50, 100, -200, 400, -800, 1500};  // categories 0..11
  uint8_t q[64];
  std::memset(q, 2, 64);
  for (const Case& c : cases) {
    for (int dc : dcs) {
      test::EntropyWriter w;
      int preds[3] = {0, 0, 0};
      int16_t block[64] = {};
      for (const auto& [k, v] : c.coefficients) block[jpeg::kZigzag[k]] = static_cast<int16_t>(v);
      for (int b = 0; b < 4; ++b) {
        block[0] = static_cast<int16_t>(b % 2 == 0 ? dc : 0);
        w.Block(block, &preds[0], false);
      }
      block[0] = static_cast<int16_t>(dc);
      w.Block(block, &preds[1], true);
      block[0] = static_cast<int16_t>(-dc);
      w.Block(block, &preds[2], true);
      const std::vector<uint8_t> jpeg =
          test::WithEoi(test::Concat(test::FrameHeaders(16, 16, true, q, q), w.Finish()));
      const std::string what = std::string(c.name) + ", DC " + std::to_string(dc);
      EXPECT_EQ(Run(jpeg, 16, 16, JpegEntropyCoder::kTable).report.failed_unit_rows, 0u) << what;
      ExpectSameAsBitwise(jpeg, 16, 16, what);
    }
  }
}

// Two unit rows of one 4:2:0 unit each; the first row's Y0 block breaks after its DC
// coefficient in the way `breakage` writes, and the second row's unit follows straight on.
std::vector<uint8_t> BrokenFirstRow(const std::function<void(test::EntropyWriter&)>& breakage) {
  uint8_t q[64];
  std::memset(q, 4, 64);
  test::EntropyWriter w;
  w.Dc(20, false);  // row 0, Y0: DC 20 (the luma predictor becomes 20)
  breakage(w);
  int preds[3] = {20, 0, 0};
  int16_t block[64] = {};
  for (int b = 0; b < 4; ++b) {
    block[0] = static_cast<int16_t>(-10 * b);
    w.Block(block, &preds[0], false);
  }
  block[0] = 0;
  w.Block(block, &preds[1], true);
  w.Block(block, &preds[2], true);
  return test::WithEoi(test::Concat(test::FrameHeaders(16, 32, true, q, q), w.Finish()));
}

TEST_F(JpegEntropyTest, BrokenBlockEndsOnlyItsUnitRow) {
  struct Case {
    const char* name;
    std::function<void(test::EntropyWriter&)> breakage;
    JpegDataError error;
  };
  const Case cases[] = {
      {"zero run of 16 at position 49",
       [](test::EntropyWriter& w) {
         for (int k = 1; k < 49; ++k) w.Ac(0, 1, false);
         w.Zrl(false);
       },
       JpegDataError::kRunPastBlock},
      // Fails right after the symbol: its extra bits are never read.
      {"run of 15 at position 50",
       [](test::EntropyWriter& w) {
         for (int k = 1; k < 50; ++k) w.Ac(0, -1, false);
         w.AcSymbol(0xF1, false);
       },
       JpegDataError::kRunPastBlock},
      {"run of 1 at position 63",
       [](test::EntropyWriter& w) {
         for (int k = 1; k < 63; ++k) w.Ac(0, 2, false);
         w.AcSymbol(0x11, false);
       },
       JpegDataError::kRunPastBlock},
      // No luminance AC code is sixteen ones; the decoder reads one more bit and gives up.
      {"invalid AC code", [](test::EntropyWriter& w) { w.Bits(0x1FFFF, 17); },
       JpegDataError::kInvalidCode},
      {"invalid AC code after coefficients",
       [](test::EntropyWriter& w) {
         w.Ac(3, 7, false);
         w.Ac(0, -100, false);
         w.Bits(0x1FFFF, 17);
       },
       JpegDataError::kInvalidCode},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> jpeg = BrokenFirstRow(c.breakage);
    for (JpegEntropyCoder coder : {JpegEntropyCoder::kTable, JpegEntropyCoder::kBitwise}) {
      const Outcome o = Run(jpeg, 16, 32, coder);
      ASSERT_EQ(o.result, 0) << c.name;
      EXPECT_EQ(o.report.failed_unit_rows, 1u) << c.name;
      EXPECT_EQ(o.report.first_failed_row, 0u) << c.name;
      EXPECT_EQ(o.report.first_data_error, c.error) << c.name;
      // Bottom-up: the first unit row is the upper half of the picture, the last in memory.
      const size_t half = 16 * 16 * 3;
      EXPECT_EQ(std::vector<uint8_t>(o.pixels.begin() + half, o.pixels.end()),
                std::vector<uint8_t>(half, test::kOldPixel))
          << c.name;
      // The second row decodes from where the first one broke off: grey levels of its blocks.
      for (int b = 0; b < 4; ++b) {
        const int level = (32 * (-10 * b) * 4 + 32768) >> 8;
        const int x = 8 * (b & 1), y = 15 - 8 * (b >> 1);  // memory row of the block's top
        EXPECT_EQ(o.pixels[(static_cast<size_t>(y) * 16 + x) * 3], level) << c.name << " " << b;
      }
    }
  }
}

// An invalid DC code: luminance gives up after ten bits, chrominance after twelve.
TEST_F(JpegEntropyTest, InvalidDcCodesConsumeOneBitPastTheLimit) {
  uint8_t q[64];
  std::memset(q, 4, 64);
  for (bool chroma : {false, true}) {
    test::EntropyWriter w;
    int preds[3] = {0, 0, 0};
    int16_t block[64] = {};
    if (chroma) {
      for (int b = 0; b < 4; ++b) w.Block(block, &preds[0], false);
      w.Bits(0xFFF, 12);  // Cb
    } else {
      w.Bits(0x3FF, 10);  // Y0
    }
    for (int b = 0; b < 4; ++b) {
      block[0] = 25;
      w.Block(block, &preds[0], false);
    }
    block[0] = 0;
    w.Block(block, &preds[1], true);
    w.Block(block, &preds[2], true);
    const std::vector<uint8_t> jpeg =
        test::WithEoi(test::Concat(test::FrameHeaders(16, 32, true, q, q), w.Finish()));
    const Outcome o = Run(jpeg, 16, 32, JpegEntropyCoder::kTable);
    EXPECT_EQ(o.report.first_data_error, JpegDataError::kInvalidCode);
    EXPECT_EQ(o.report.failed_unit_rows, 1u);
    EXPECT_EQ(o.pixels[0], (32 * 25 * 4 + 32768) >> 8) << chroma;
    ExpectSameAsBitwise(jpeg, 16, 32, chroma ? "chroma" : "luma");
  }
}

}  // namespace
}  // namespace ovix
