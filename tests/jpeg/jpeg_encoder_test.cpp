// The still-picture encoder, judged by libjpeg-turbo: the header, the coefficients a decoder
// reads back, the entropy coding bit by bit, byte stuffing and the flush, refusals, worst-case
// buffers on noise, and the SIMD paths against the portable arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "jpeg/jpeg_encoder.h"
#include "jpeg/jpeg_encoder_kernels.h"
#include "tests/common/jpeg_reference.h"
#include "tests/common/jpeg_scenes.h"
#include "tests/common/jpeg_writer.h"
#include "tests/jpeg/encoder_reference.h"

namespace ovix {
namespace {

using test::FileCoefficients;

// The quantisation tables in natural order, row = vertical frequency.
constexpr uint8_t kLuma[64] = {
    2,  1,  1,  2,  3, 5, 6, 7,  1,  1,  1,  2,  3, 7,  7,  6,  1,  1,  2,  3,  5, 7,
    8,  7,  1,  2,  2, 3, 6, 10, 10, 7,  2,  2,  4, 7,  8,  13, 12, 9,  3,  4,  6, 8,
    10, 13, 14, 11, 6, 8, 9, 10, 12, 15, 15, 12, 9, 11, 11, 12, 14, 12, 12, 12,
};
constexpr uint8_t kChroma[64] = {
    3,  3,  4,  8,  18, 18, 18, 18, 3,  3,  4,  12, 18, 18, 18, 18, 4,  4,  10, 18, 18, 18,
    18, 18, 8,  12, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18,
    18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18,
};

// Fills a picture with one colour, writing the three bytes of each pixel in blue, green, red
// order. The size is computed in size_t so that width times height times 3 cannot overflow int.
std::vector<uint8_t> Solid(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < p.size(); i += 3) {
    p[i] = b;
    p[i + 1] = g;
    p[i + 2] = r;
  }
  return p;
}

// Reads a big-endian 16-bit value from bytes at and at+1. The frame header stores its height and
// width in this order.
uint16_t Be16(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>((f[at] << 8) | f[at + 1]);
}

// ---- The header ---------------------------------------------------------------------------

TEST(JpegHeaderTemplate, SegmentsStandWhereTheLayoutPutsThem) {
  // ListSegments takes a vector, so the array template is copied first.
  const std::vector<uint8_t> t(kJpegHeaderTemplate.begin(), kJpegHeaderTemplate.end());
  struct Expected {
    size_t offset;
    uint8_t marker;
    size_t size;
  };
  // Each offset is the previous offset plus its size: 0+2=2, 2+18=20, 20+33=53, 53+134=187,
  // 187+420=607, 607+19=626, 626+14=640. The header therefore ends at byte 640, and the coded data
  // that other tests look for starts there.
  const Expected expected[] = {{0, 0xD8, 2},     {2, 0xE0, 18},   {20, 0xFE, 33}, {53, 0xDB, 134},
                               {187, 0xC4, 420}, {607, 0xC0, 19}, {626, 0xDA, 14}};
  const auto segments = test::ListSegments(t);
  ASSERT_EQ(segments.size(), std::size(expected));
  for (size_t i = 0; i < segments.size(); ++i) {
    EXPECT_EQ(segments[i].offset, expected[i].offset) << i;
    EXPECT_EQ(segments[i].marker, expected[i].marker) << i;
    EXPECT_EQ(segments[i].size, expected[i].size) << i;
  }
  const std::vector<uint8_t> jfif = {'J', 'F', 'I', 'F', 0, 1, 0, 1, 0, 72, 0, 72, 0, 0};
  // The 14 bytes after the APP0 marker and its two length bytes, from offset 2+4 up to the next
  // segment at 20.
  EXPECT_EQ(std::vector<uint8_t>(t.begin() + 6, t.begin() + 20), jfif);
  // The comment text starts 4 bytes into the segment at 20 and runs 28 bytes to 52. It is followed
  // by a zero terminator at 52, which is the segment's last byte because 20+33=53.
  EXPECT_EQ(std::string(t.begin() + 24, t.begin() + 52), "TALVEX IMAGING CO., LTD. V01");
  EXPECT_EQ(t[52], 0);
  // The quantisation segment starts at 53, so byte 57 (past marker and length) selects table 0.
  // Table 1's selector is at 57+1+64=122.
  EXPECT_EQ(t[57], 0x00);
  EXPECT_EQ(t[122], 0x01);
  const std::vector<uint8_t> frame_and_scan = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0xF0, 0x01, 0x40,
                                               0x03, 0x01, 0x21, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
                                               0x01, 0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02,
                                               0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
  // The frame header at 607 and the scan header at 626 run to the end of the template. Its height
  // and width fields at 612 and 614 are the ones that AssembleJpegFile overwrites per file.
  EXPECT_EQ(std::vector<uint8_t>(t.begin() + 607, t.end()), frame_and_scan);
}

TEST(JpegHeaderTemplate, HuffmanListsAreTheStandardOnes) {
  struct List {
    size_t at;
    uint8_t id;
    bool ac;
    int table;
  };
  // Each offset follows from the one before: 187+4=191 for the first class/id byte, then
  // 191+1+16+12=220, 220+29=249, and 249+1+16+162=428 for the last AC list.
  for (const List& l : {List{191, 0x00, false, 0}, List{220, 0x01, false, 1},
                        List{249, 0x10, true, 0}, List{428, 0x11, true, 1}}) {
    const std::vector<uint8_t> standard = test::StandardHuffmanList(l.ac, l.table);
    EXPECT_EQ(kJpegHeaderTemplate[l.at], l.id);
    EXPECT_EQ(std::vector<uint8_t>(kJpegHeaderTemplate.begin() + l.at + 1,
                                   kJpegHeaderTemplate.begin() + l.at + 1 + standard.size()),
              standard)
        << "table at " << l.at;
  }
}

TEST(JpegHeaderTemplate, QuantisationTablesReadBackInNaturalOrder) {
  // The smallest accepted picture, one coding unit of 16 by 8 pixels, is enough to get the tables
  // into a file.
  const std::vector<uint8_t> file = test::Encode(Solid(16, 8, 0, 0, 0), 16, 8);
  const FileCoefficients c = test::ReadCoefficients(file);
  ASSERT_TRUE(c.ok);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(c.quant[0][i], kLuma[i]) << i;
    EXPECT_EQ(c.quant[1][i], kChroma[i]) << i;
  }
}

// ---- What a decoder reads back --------------------------------------------------------------

TEST(JpegEncoderOutput, OneColourGivesDcOnlyBlocksAndTheSizeInTheFrameHeader) {
  // The colours include both extremes, mid grey and mixed values, so every one of them must come
  // out as flat blocks.
  const struct {
    uint8_t b, g, r;
  } colours[] = {{0, 0, 0},   {255, 255, 255}, {40, 120, 200}, {255, 0, 0},
                 {0, 0, 255}, {128, 128, 128}, {1, 254, 77}};
  for (const auto& colour : colours) {
    SCOPED_TRACE(::testing::Message()
                 << "colour " << +colour.b << "," << +colour.g << "," << +colour.r);
    const std::vector<uint8_t> file =
        test::Encode(Solid(160, 120, colour.b, colour.g, colour.r), 160, 120);
    // Bytes 612 to 615 hold the height 0x0078 = 120 and then the width 0x00A0 = 160, big-endian.
    ASSERT_GT(file.size(), 616u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 612, file.begin() + 616),
              (std::vector<uint8_t>{0x00, 0x78, 0x00, 0xA0}));
    const FileCoefficients c = test::ReadCoefficients(file);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.warnings, 0);
    // 160/8 = 20 luma blocks across and 120/8 = 15 down. Chroma is halved horizontally, so Cb and
    // Cr have 80/8 = 10 blocks across.
    EXPECT_EQ(c.blocks_wide[0], 20);
    EXPECT_EQ(c.blocks_high[0], 15);
    EXPECT_EQ(c.blocks_wide[1], 10);
    EXPECT_EQ(c.blocks_wide[2], 10);
    for (int comp = 0; comp < 3; ++comp) {
      ASSERT_FALSE(c.blocks[comp].empty());
      const int16_t dc = c.blocks[comp][0][0];
      // A flat picture has the same DC in every block and no AC energy, so every block must match
      // the first one.
      for (const auto& block : c.blocks[comp]) {
        EXPECT_EQ(block[0], dc);
        EXPECT_TRUE(std::all_of(block.begin() + 1, block.end(), [](int16_t v) { return v == 0; }));
      }
    }
  }
}

TEST(JpegEncoderOutput, AllBlackCodesMinus512FirstAndZeroDifferencesAfter) {
  const std::vector<uint8_t> file = test::Encode(Solid(160, 120, 0, 0, 0), 160, 120);
  const FileCoefficients c = test::ReadCoefficients(file);
  ASSERT_TRUE(c.ok);
  // Black level-shifts to -128, and the DC of a flat block is 8 times that, or -1024. Dividing by
  // the luma table's first entry of 2 gives -512. Chroma of grey and black is 128, which shifts to
  // 0.
  for (const auto& block : c.blocks[0]) EXPECT_EQ(block[0], -512);
  for (int comp = 1; comp < 3; ++comp) {
    for (const auto& block : c.blocks[comp]) EXPECT_EQ(block[0], 0);
  }
  // Luma DC category 10 (11111110), the 10 low bits of -513 (0111111111), end of block (1010);
  // the second luma block: difference 0 (00), end of block (1010); Cb: 00 and 00 ...
  ASSERT_GT(file.size(), 644u);
  // Byte 640 is where the template ends and the scan data begins. The first MCU is Y, Y, Cb, Cr,
  // so the bits of the second luma block and both chroma blocks fill the fourth byte.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 640, file.begin() + 644),
            (std::vector<uint8_t>{0xFE, 0x7F, 0xE8, 0xA0}));
}

TEST(JpegEncoderOutput, DecodesWithoutWarningsCloseToTheScene) {
  struct Case {
    test::Scene scene;
    int width, height;
    double min_psnr;
  };
  // Against the full-resolution scene: chroma halved horizontally costs the colourful scenes
  // most of their distance.
  const Case cases[] = {
      {test::Scene::kStreet, 640, 480, 32},     {test::Scene::kPortrait, 320, 240, 31},
      {test::Scene::kFoliage, 720, 576, 30},    {test::Scene::kNight, 160, 120, 36},
      {test::Scene::kCheckerboard, 64, 48, 40}, {test::Scene::kStripes, 32, 16, 40}};
  for (const Case& k : cases) {
    SCOPED_TRACE(test::SceneName(k.scene));
    // The scene is made top-down and then flipped, because the encoder takes rows bottom-up. PSNR
    // is measured against that same flipped buffer.
    const std::vector<uint8_t> top_down = test::MakeScene(k.scene, k.width, k.height, 3);
    const std::vector<uint8_t> bottom_up = test::FlipRows(top_down, k.width, k.height);
    const std::vector<uint8_t> file = test::Encode(bottom_up, k.width, k.height);
    int w = 0, h = 0;
    std::string why;
    const std::vector<uint8_t> decoded = test::StrictDecode(file, &w, &h, &why);
    ASSERT_FALSE(decoded.empty()) << why;
    EXPECT_EQ(w, k.width);
    EXPECT_EQ(h, k.height);
    EXPECT_GT(test::Psnr(decoded, bottom_up), k.min_psnr);
  }
}

// A snapshot is the decoded camera picture encoded again. Both the viewer's decoder and the
// reference here repeat chroma samples, so a 4:2:2 frame keeps its chroma through our halving.
TEST(JpegEncoderOutput, ReencodedCameraFrameKeepsMoreThan40Db) {
  for (test::Scene scene : {test::Scene::kStreet, test::Scene::kPortrait, test::Scene::kNight}) {
    for (test::Chroma chroma : {test::Chroma::k422, test::Chroma::k420}) {
      // Builds a camera JPEG in each of the two chroma layouts, then decodes it as the viewer
      // would before encoding it again.
      const test::CameraPicture frame = test::MakeCameraPicture(scene, 640, 480, chroma, 75, 5);
      const std::vector<uint8_t> shown = test::TurboDecodeAccurate(frame.jpeg);  // bottom-up
      ASSERT_EQ(shown.size(), 640u * 480 * 3);
      const std::vector<uint8_t> file = test::Encode(shown, 640, 480);
      int w = 0, h = 0;
      std::string why;
      const std::vector<uint8_t> again = test::StrictDecode(file, &w, &h, &why, true);
      ASSERT_FALSE(again.empty()) << why;
      EXPECT_GT(test::Psnr(again, shown), 40.0) << frame.name;
    }
  }
}

TEST(JpegEncoderOutput, EachFileCarriesItsOwnSizeAndRepeatsExactly) {
  // One encoder object is reused for three pictures. Because a is encoded again after b, any state
  // left over from an earlier picture would show up as a difference between fa and fa2.
  JpegEncoder encoder;
  const auto a = test::NoisePicture(320, 240, 1), b = test::NoisePicture(160, 120, 2);
  std::vector<uint8_t> fa, fb, fa2;
  ASSERT_EQ(encoder.EncodePicture(a.data(), 320, 240, &fa), JpegEncodeStatus::kOk);
  ASSERT_EQ(encoder.EncodePicture(b.data(), 160, 120, &fb), JpegEncodeStatus::kOk);
  ASSERT_EQ(encoder.EncodePicture(a.data(), 320, 240, &fa2), JpegEncodeStatus::kOk);
  EXPECT_EQ(Be16(fa, 612), 240);
  EXPECT_EQ(Be16(fa, 614), 320);
  EXPECT_EQ(Be16(fb, 612), 120);
  EXPECT_EQ(Be16(fb, 614), 160);
  EXPECT_EQ(fa, fa2);  // predictors and bit writer start afresh
  // The template itself stores 240 as the height. Getting 120 in fb therefore proves the size is
  // written per file, and that the 160x120 encode did not change the shared template.
  EXPECT_EQ(Be16(std::vector<uint8_t>(kJpegHeaderTemplate.begin(), kJpegHeaderTemplate.end()), 612),
            240);
}

// ---- Entropy coding, stuffing and the flush ----------------------------------------------

TEST(JpegBitWriter, WritesBitsMostSignificantFirstAndPadsTheLastByteWithZeros) {
  struct Case {
    std::vector<std::pair<uint32_t, int>> puts;
    std::vector<uint8_t> bytes;  // after Flush
  };
  // Byte counts follow from the bit totals rounded up: 0 bits give nothing, 16 give 2, 3 give 1,
  // 33 give 5, and 20+2+0+27=49 give 7. A count of zero adds no bits.
  const Case cases[] = {
      {{}, {}},
      {{{0xABCD, 16}}, {0xAB, 0xCD}},  // ends on a byte boundary: no extra byte
      {{{0x5, 3}}, {0xA0}},            // 101 and five zeros
      {{{0xFFFFFFFF, 32}, {0x1, 1}}, {0xFF, 0xFF, 0xFF, 0xFF, 0x80}},
      {{{0x12345, 20}, {0x3, 2}, {0x0, 0}, {0x7FFFFFF, 27}},
       {0x12, 0x34, 0x5F, 0xFF, 0xFF, 0xFF, 0x80}},
      {{{0xFFF1, 4}}, {0x10}},  // only the low bits count
  };
  for (const Case& k : cases) {
    // The buffer is pre-filled with 0xEE so that any byte the writer touches beyond its own output
    // and slack shows up.
    uint8_t out[24];
    std::memset(out, 0xEE, sizeof(out));
    JpegBitWriter w;
    w.Reset(out);
    for (auto [v, n] : k.puts) w.PutBits(v, n);
    w.Flush();
    ASSERT_EQ(w.written(), k.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(out, out + w.written()), k.bytes);
    // Nothing beyond the slack.
    EXPECT_TRUE(std::all_of(out + w.written() + kJpegBitWriterSlack, std::end(out),
                            [](uint8_t b) { return b == 0xEE; }));
  }
}

// Our bits, padded with ones and stuffed, as the test writer writes them.
std::vector<uint8_t> StuffedWithOnes(const std::vector<std::array<int16_t, 64>>& blocks,
                                     bool chroma) {
  // Room for 256 bytes per block plus the writer's slack and one extra byte. The DC predictor
  // starts at 0 on every call, as at the start of a scan.
  std::vector<uint8_t> raw(blocks.size() * 256 + kJpegBitWriterSlack + 1);
  JpegBitWriter w;
  w.Reset(raw.data());
  int32_t pred = 0;
  for (const auto& b : blocks) CodeJpegBlock(b.data(), chroma, &pred, &w);
  // Seven one bits complete any partial byte with ones. Only whole bytes are counted by written(),
  // so the leftover bits of the padding are dropped.
  w.PutBits(0x7F, 7);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < w.written(); ++i) {
    out.push_back(raw[i]);
    // Every 0xFF in the coded bytes is followed by a 0x00, as in the scan data of a JPEG file.
    if (raw[i] == 0xFF) out.push_back(0x00);
  }
  return out;
}

std::vector<uint8_t> ReferenceCoding(const std::vector<std::array<int16_t, 64>>& blocks,
                                     bool chroma) {
  // The test writer codes with its own predictor, which also starts at 0. Finish returns its
  // stuffed, one-padded bytes.
  test::EntropyWriter w;
  int pred = 0;
  for (const auto& b : blocks) w.Block(b.data(), &pred, chroma);
  return w.Finish();
}

TEST(JpegBlockCoding, MatchesTheStandardCodingOfRandomBlocks) {
  uint32_t s = 12345;
  // A linear congruential generator. The low 8 bits are dropped because they have short periods.
  const auto next = [&] {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  };
  for (bool chroma : {false, true}) {
    std::vector<std::array<int16_t, 64>> blocks(400);
    for (size_t n = 0; n < blocks.size(); ++n) {
      auto& b = blocks[n];
      b.fill(0);
      // From sparse to dense, with runs of more than 16 zeros and values up to size 10.
      const int density = static_cast<int>(n % 8);
      // The DC is drawn from -1023 to 1023.
      b[0] = static_cast<int16_t>(static_cast<int>(next() % 2047) - 1023);
      for (int i = 1; i < 64; ++i) {
        if (static_cast<int>(next() % 8) < density) {
          const int size = 1 + static_cast<int>(next() % 10);
          int v = static_cast<int>(next() % (1u << size));
          // Raising v to at least 2^(size-1) puts its magnitude exactly in category size. For
          // example, size 3 gives v from 4 to 7.
          v = std::max(v, 1 << (size - 1));
          b[i] = static_cast<int16_t>(next() % 2 ? v : -v);
        }
      }
      if (n % 5 == 0) b[63] = 1;  // a block ending without end-of-block
    }
    EXPECT_EQ(StuffedWithOnes(blocks, chroma), ReferenceCoding(blocks, chroma))
        << (chroma ? "chroma" : "luma");
  }
}

// Captures the encoder's log lines for the life of the object.
class LogCapture {
 public:
  // Sink is a plain function with no context, so the captured lines live in a function-local
  // static. The destructor restores whichever sink was installed before and empties the list.
  LogCapture() { previous_ = SetJpegEncoderLogSink(&LogCapture::Sink); }
  ~LogCapture() {
    SetJpegEncoderLogSink(previous_);
    lines().clear();
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }

 private:
  static void Sink(const char* line) { lines().push_back(line); }
  JpegEncoderLogSink previous_;
};

TEST(JpegBlockCoding, ValuesBeyondTheTablesAreLoggedAndCodedAtTheLargestMagnitude) {
  LogCapture log;
  std::array<int16_t, 64> dc_too_large{}, ac_too_large{}, both_negative{};
  // The largest value a DC difference may take is 2047. Anything beyond that is coded as 2047, and
  // the predictor keeps that coded value.
  dc_too_large[0] = 3000;  // difference 3000 from 0: category 12
  ac_too_large[0] = 2047;  // difference 0 from the coded 2047
  // 1500 needs size 11, beyond the largest AC size of 10, so it is coded as 1023.
  ac_too_large[1] = 1500;  // size 11
  // This DC is -4147. Its difference from the stored prediction of 2047 is -6194, which is limited
  // to -2047, so the prediction becomes 2047 - 2047 = 0.
  both_negative[0] = -2047 - 2100;
  both_negative[5] = -20000;
  std::array<int16_t, 64> dc_coded = dc_too_large, ac_coded = ac_too_large,
                          neg_coded = both_negative;
  dc_coded[0] = 2047;
  ac_coded[1] = 1023;
  neg_coded[0] = 0;  // 2047 - 2047
  neg_coded[5] = -1023;
  for (bool chroma : {false, true}) {
    // The list is emptied before each pass so that the luma and chroma runs are counted
    // separately.
    LogCapture::lines().clear();
    EXPECT_EQ(StuffedWithOnes({dc_too_large, ac_too_large, both_negative}, chroma),
              ReferenceCoding({dc_coded, ac_coded, neg_coded}, chroma));
    // Four lines are expected: DC for the first block, AC for the second, then DC and AC for the
    // third. Chroma logs the same texts as luma.
    ASSERT_EQ(LogCapture::lines().size(), 4u);
    EXPECT_NE(LogCapture::lines()[0].find("DC_L_Huffman_coding Error!!!"), std::string::npos);
    EXPECT_NE(LogCapture::lines()[1].find("ENCODEL Error!!!"), std::string::npos);
    EXPECT_NE(LogCapture::lines()[2].find("DC_L_Huffman_coding Error!!!"), std::string::npos);
    EXPECT_NE(LogCapture::lines()[3].find("ENCODEL Error!!!"), std::string::npos);
  }
}

TEST(JpegAssemble, StuffsEveryFfAndEndsWithEndOfImage) {
  // The input has four 0xFF bytes, including a trailing one, and a 0x00 that must not be mistaken
  // for stuffing.
  const std::vector<uint8_t> data = {0xFF, 0x12, 0xFF, 0xFF, 0x00, 0xFE, 0xFF};
  // The exact file size is 640 header bytes, plus 7 data bytes, plus 4 stuffed zeros, plus the
  // two-byte end-of-image marker.
  std::vector<uint8_t> out(640 + data.size() + 4 + 2);
  ASSERT_EQ(AssembleJpegFile(data.data(), 32, 16, static_cast<uint32_t>(data.size()), out.data(),
                             out.size()),
            out.size());
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 612, kJpegHeaderTemplate.begin()));
  // The height of 16 and the width of 32 are patched into bytes 612 to 615. Every other header
  // byte is copied from the template unchanged.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 612, out.begin() + 616),
            (std::vector<uint8_t>{0x00, 0x10, 0x00, 0x20}));
  EXPECT_TRUE(std::equal(out.begin() + 616, out.begin() + 640, kJpegHeaderTemplate.begin() + 616));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 640, out.end()),
            (std::vector<uint8_t>{0xFF, 0x00, 0x12, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFE, 0xFF, 0x00,
                                  0xFF, 0xD9}));
  // One byte short: nothing is written.
  std::vector<uint8_t> small(out.size() - 1, 0xEE);
  // A buffer one byte short returns 0. The untouched 0xEE bytes show that the size is checked
  // before anything is written.
  EXPECT_EQ(AssembleJpegFile(data.data(), 32, 16, static_cast<uint32_t>(data.size()), small.data(),
                             small.size()),
            0u);
  EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t v) { return v == 0xEE; }));
}

TEST(JpegAssemble, FileIsHeaderPlusStuffedCodedDataOfARealPicture) {
  const auto pixels = test::NoisePicture(64, 32, 9);
  JpegEncoder encoder;
  std::vector<uint8_t> coded(JpegCodedCapacity(64, 32));
  uint32_t length = 0;
  // EncodeJpeg returns the coded data without stuffing, into a buffer of exactly the worst-case
  // capacity.
  ASSERT_EQ(encoder.EncodeJpeg(pixels.data(), 64, 32, coded.data(), coded.size(), &length),
            JpegEncodeStatus::kOk);
  coded.resize(length);
  const size_t ffs = std::count(coded.begin(), coded.end(), 0xFF);
  ASSERT_GT(ffs, 0u);  // noise codes plenty of 0xFF bytes
  std::vector<uint8_t> file;
  ASSERT_EQ(encoder.EncodePicture(pixels.data(), 64, 32, &file), JpegEncodeStatus::kOk);
  // EncodePicture's file must be the header plus the coded bytes plus one zero for each 0xFF, plus
  // end-of-image.
  ASSERT_EQ(file.size(), 640 + length + ffs + 2);
  std::vector<uint8_t> stuffed;
  for (uint8_t b : coded) {
    stuffed.push_back(b);
    if (b == 0xFF) stuffed.push_back(0);
  }
  EXPECT_TRUE(std::equal(stuffed.begin(), stuffed.end(), file.begin() + 640));
  EXPECT_EQ(file[file.size() - 2], 0xFF);
  EXPECT_EQ(file.back(), 0xD9);
}

// ---- Sizes and buffers --------------------------------------------------------------------

TEST(JpegEncoderSizes, SizesOutsideTheEncodersRangeAreRefusedWithAReason) {
  // Widths must be multiples of 16 and heights multiples of 8. 65536 is a multiple of 16, so its
  // refusal is kTooWide. A height of 1200 is accepted while 1208 gives kTooManyRows, and 65520 is
  // the largest multiple of 16 accepted here.
  const struct {
    int width, height;
    JpegEncodeStatus status;
  } cases[] = {
      {161, 120, JpegEncodeStatus::kWidthNotBy16},
      {168, 120, JpegEncodeStatus::kWidthNotBy16},
      {160, 121, JpegEncodeStatus::kHeightNotBy8},
      {160, 1208, JpegEncodeStatus::kTooManyRows},
      {0, 8, JpegEncodeStatus::kNoPixels},
      {16, -8, JpegEncodeStatus::kNoPixels},
      {65536, 8, JpegEncodeStatus::kTooWide},
      {16, 1200, JpegEncodeStatus::kOk},
      {16, 8, JpegEncodeStatus::kOk},
      {65520, 8, JpegEncodeStatus::kOk},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.width << "x" << k.height);
    EXPECT_EQ(CheckJpegEncodeSize(k.width, k.height), k.status);
    // Every status, kOk included, must have a description other than "unknown".
    EXPECT_STRNE(DescribeJpegEncodeStatus(k.status), "unknown");
    if (k.status == JpegEncodeStatus::kOk) continue;
    // Refused before a pixel is read: a one-pixel buffer is all there is.
    const uint8_t pixel[3] = {1, 2, 3};
    // The output starts non-empty, so the check below shows that a refusal clears it.
    std::vector<uint8_t> file = {1, 2, 3};
    // Only three bytes of pixels exist, so reading any further would overrun them.
    EXPECT_EQ(EncodePicture(pixel, k.width, k.height, &file), k.status);
    EXPECT_TRUE(file.empty());
  }
}

TEST(JpegEncoderSizes, ACodedBufferBelowTheWorstCaseIsRefused) {
  const auto pixels = test::NoisePicture(32, 16, 4);
  JpegEncoder encoder;
  // One byte below the worst-case capacity is refused even though real noise could fit. The length
  // is reset to 0, and the buffer is left untouched.
  std::vector<uint8_t> out(JpegCodedCapacity(32, 16) - 1, 0xEE);
  uint32_t length = 7;
  EXPECT_EQ(encoder.EncodeJpeg(pixels.data(), 32, 16, out.data(), out.size(), &length),
            JpegEncodeStatus::kBufferTooSmall);
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0xEE; }));
}

// Every camera size, and the smallest picture: noise is the worst content for the coded size.
// The buffers are exactly as large as they must be, so a sanitizer build sees any overrun.
TEST(JpegEncoderSizes, NoiseAtEveryCameraSizeFitsTheWorstCaseAndDecodes) {
  const std::pair<int, int> sizes[] = {{16, 8},    {160, 112}, {160, 120}, {176, 144}, {320, 240},
                                       {352, 288}, {640, 240}, {640, 480}, {704, 240}, {704, 480},
                                       {704, 576}, {720, 240}, {720, 480}, {720, 576}, {16, 1200}};
  bool beyond_three_bytes_per_pixel = false;
  for (auto [width, height] : sizes) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    // Each size gets a different seed, width plus height.
    const auto pixels = test::NoisePicture(width, height, static_cast<uint32_t>(width + height));
    JpegEncoder encoder;
    std::vector<uint8_t> coded(JpegCodedCapacity(width, height));
    uint32_t length = 0;
    ASSERT_EQ(encoder.EncodeJpeg(pixels.data(), width, height, coded.data(), coded.size(), &length),
              JpegEncodeStatus::kOk);
    EXPECT_LE(length, coded.size());
    // The file buffer is exactly JpegFileCapacity, so an assembly that needed more would return 0
    // and fail the next check.
    std::vector<uint8_t> file(JpegFileCapacity(width, height));
    const uint32_t size =
        AssembleJpegFile(coded.data(), width, height, length, file.data(), file.size());
    ASSERT_GT(size, 0u);
    file.resize(size);
    // Records whether any noise file is larger than the raw three bytes per pixel.
    beyond_three_bytes_per_pixel |= size > static_cast<size_t>(width) * height * 3;
    int w = 0, h = 0;
    std::string why;
    EXPECT_FALSE(test::StrictDecode(file, &w, &h, &why).empty()) << why;
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
  }
  // The reason the buffers are sized for the worst case and not width x height x 3.
  EXPECT_TRUE(beyond_three_bytes_per_pixel);
}

// ---- Arithmetic ---------------------------------------------------------------------------

TEST(JpegEncoderArithmetic, ForwardDctMatchesTheDefinition) {
  uint32_t s = 99;
  for (int n = 0; n < 200; ++n) {
    float samples[64];
    for (float& v : samples) {
      s = s * 1664525u + 1013904223u;
      // Whole values (luma) and halves (averaged chroma); every fourth block at the extremes.
      v = n % 4 == 0 ? ((s >> 31) ? 255.0f : 0.0f) : static_cast<float>((s >> 8) % 511) * 0.5f;
    }
    float aan[64];
    jpeg::ForwardDct(samples, aan);
    for (int u = 0; u < 8; ++u) {
      for (int v = 0; v < 8; ++v) {
        double sum = 0;
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            // The direct definition after the level shift by 128. The output index is u*8+v, with
            // u the vertical frequency taken over y.
            sum += (samples[y * 8 + x] - 128.0) * std::cos((2 * x + 1) * v * M_PI / 16) *
                   std::cos((2 * y + 1) * u * M_PI / 16);
          }
        }
        // With the 0.25 factor and the 1/sqrt(2) factors for zero frequency, this is the
        // orthonormal 8x8 DCT. The comparison therefore checks that ForwardDct returns unscaled
        // coefficients.
        const double cu = u == 0 ? M_SQRT1_2 : 1.0, cv = v == 0 ? M_SQRT1_2 : 1.0;
        EXPECT_NEAR(aan[u * 8 + v], 0.25 * cu * cv * sum, 2e-3) << n << " " << u << "," << v;
      }
    }
  }
}

TEST(JpegEncoderArithmetic, SamplesRoundHalfAwayFromZeroInSinglePrecision) {
  // Grey stays grey: Y = 0.114 g + 0.587 g + 0.299 g, chroma 128 (its sums carry float error).
  const uint8_t greys[] = {0, 1, 127, 128, 200, 255};
  for (uint8_t g : greys) {
    // Eight rows of 16 pixels, 48 bytes each, all of one grey. The Y weights sum to 1, so Y equals
    // g exactly after rounding.
    std::vector<uint8_t> row(16 * 3 * 8, g);
    jpeg::McuSamples mcu;
    jpeg::kPortableEncoderKernels.convert(row.data(), 48, &mcu);
    EXPECT_EQ(mcu.y_left[0], g);
    EXPECT_EQ(mcu.cb[0], 128.0f);
    EXPECT_EQ(mcu.cr[0], 128.0f);
  }
  // Pure blue 255: Cb = 0.499 * 255 + 128 = 255.245 -> 255; pure red: Cr 255.5 -> 256 -> 255.
  std::vector<uint8_t> px(16 * 3 * 8, 0);
  px[0] = 255;  // pixel 0 blue
  px[5] = 255;  // pixel 1 red
  jpeg::McuSamples mcu;
  // Pixel 0 is blue and pixel 1 is red. Cb and Cr of a pixel pair are the mean of the two rounded
  // samples, which is why chroma samples can be halves.
  jpeg::kPortableEncoderKernels.convert(px.data(), 48, &mcu);
  EXPECT_EQ(mcu.y_left[0], 29.0f);                                         // 29.07
  EXPECT_EQ(mcu.y_left[1], 76.0f);                                         // 76.245
  const float cb_blue = 255.0f, cb_red = 0.499f * 0 - 0.168f * 255 + 128;  // 85.16 -> 85
  // 85.16 rounds to 85, so the expected Cb is (255 + 85) / 2 = 170.
  EXPECT_EQ(mcu.cb[0], (cb_blue + std::round(cb_red)) * 0.5f);
  const float cr_blue = std::round(-0.081f * 255 + 128);  // 107.345 -> 107
  // The expected Cr is (107 + 255) / 2 = 181.
  EXPECT_EQ(mcu.cr[0], (cr_blue + 255.0f) * 0.5f);
}

// ---- SIMD against portable ----------------------------------------------------------------

// Each SIMD path the processor has.
class JpegEncoderSimdTest : public ::testing::TestWithParam<JpegEncoderSimd> {
 protected:
  void SetUp() override {
    // A path the processor lacks is skipped rather than failed. Any parameter other than kAvx2
    // selects the AVX-512 kernels.
    if (!JpegEncoderSimdAvailable(GetParam())) {
      GTEST_SKIP() << "no " << JpegEncoderSimdName(GetParam()) << " on this processor";
    }
    simd_ = GetParam() == JpegEncoderSimd::kAvx2 ? jpeg::Avx2EncoderKernels()
                                                 : jpeg::Avx512EncoderKernels();
  }
  const jpeg::EncoderKernels* simd_ = nullptr;
};

TEST_P(JpegEncoderSimdTest, ColourConversionGivesTheSameBits) {
  // Every byte value in every channel position, then random pixels.
  std::vector<uint8_t> rows(48 * 8);
  uint32_t s = 7;
  for (int n = 0; n < 20000; ++n) {
    for (size_t i = 0; i < rows.size(); ++i) {
      s = s * 1664525u + 1013904223u;
      // For the first 256 rounds, byte i is (n + 37*i) mod 256. Each position therefore takes all
      // 256 values as n runs from 0 to 255, and every pixel of a row differs. After that, the top
      // 8 bits of the generator are used.
      rows[i] = n < 256 ? static_cast<uint8_t>(n + i * 37) : static_cast<uint8_t>(s >> 24);
    }
    jpeg::McuSamples a, b;
    // The pointer starts at the eighth row and the stride is -48, so conversion walks bottom-up,
    // as with the encoder's input. Comparing whole McuSamples with memcmp requires bit-identical
    // floats.
    jpeg::kPortableEncoderKernels.convert(rows.data() + 48 * 7, -48, &a);
    simd_->convert(rows.data() + 48 * 7, -48, &b);
    ASSERT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << n;
  }
}

TEST_P(JpegEncoderSimdTest, ColourConversionGivesTheSameBitsForEveryColour) {
  // Every 24-bit colour once, 128 to a coding unit; the SIMD rounding relies on the range of
  // the converted values.
  std::vector<uint8_t> rows(48 * 8);
  // 2^24 / 128 = 131072 coding units. 128 pixels fill the 16 by 8 unit exactly, and 128*3 = 384
  // bytes is the whole buffer.
  for (uint32_t first = 0; first < (1u << 24); first += 128) {
    for (uint32_t i = 0; i < 128; ++i) {
      const uint32_t colour = first + i;
      // The low byte of the colour goes to channel 0, which is blue.
      for (int ch = 0; ch < 3; ++ch) rows[3 * i + ch] = static_cast<uint8_t>(colour >> (8 * ch));
    }
    jpeg::McuSamples a, b;
    jpeg::kPortableEncoderKernels.convert(rows.data() + 48 * 7, -48, &a);
    simd_->convert(rows.data() + 48 * 7, -48, &b);
    ASSERT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << "colours from " << first;
  }
}

TEST_P(JpegEncoderSimdTest, TransformGivesTheSameCoefficients) {
  uint32_t s = 3;
  alignas(32) float samples[64];
  // Both tables are turned into the kernels' quantisation form once, outside the loop.
  const jpeg::EncoderQuant quant[2] = {jpeg::MakeEncoderQuant(kLuma),
                                       jpeg::MakeEncoderQuant(kChroma)};
  for (int n = 0; n < 50000; ++n) {
    for (float& v : samples) {
      s = s * 1664525u + 1013904223u;
      const uint32_t r = s >> 8;
      switch (n % 4) {
        case 0:  // whole values
          v = static_cast<float>(r % 256);
          break;
        case 1:  // halves
          v = static_cast<float>(r % 511) * 0.5f;
          break;
        case 2:  // extremes
          v = (r & 1) ? 255.0f : 0.0f;
          break;
        // Values 100 to 102 give a nearly flat block whose small AC terms quantise close to
        // rounding decisions.
        default:  // smooth: most coefficients near a rounding boundary after quantisation
          v = static_cast<float>(100 + (r % 3));
      }
    }
    int16_t a[64], b[64];
    jpeg::kPortableEncoderKernels.transform(samples, quant[n % 2], a);
    // The luma table is used on even n and the chroma table on odd n.
    simd_->transform(samples, quant[n % 2], b);
    ASSERT_EQ(std::memcmp(a, b, sizeof(a)), 0) << n;
  }
}

// The SIMD quantisation multiplies by reciprocals and divides only where a quotient comes close
// to a rounding boundary: blocks with a coefficient within 2^-18 of a half after quantisation,
// where a wrong decision between the two shows, and blocks where a coefficient made of sums
// alone (rows and columns 0 and 4) falls exactly on a half, which must round away from zero.
TEST_P(JpegEncoderSimdTest, QuotientsNextToAHalfRoundAsTheDivisionDoes) {
  const jpeg::EncoderQuant quant[2] = {jpeg::MakeEncoderQuant(kLuma),
                                       jpeg::MakeEncoderQuant(kChroma)};
  uint32_t s = 11;
  int near_found = 0, halves_found = 0;
  alignas(32) float samples[64];
  for (int n = 0; n < 2000000 && (near_found < 40 || halves_found < 40); ++n) {
    for (float& v : samples) {
      s = s * 1664525u + 1013904223u;
      v = n % 2 == 0 ? static_cast<float>((s >> 8) % 256)
                     : static_cast<float>((s >> 8) % 511) * 0.5f;
    }
    // (n >> 1) % 2 pairs each table with both whole and half samples: n = 0 to 3 give whole/luma,
    // half/luma, whole/chroma and half/chroma.
    const jpeg::EncoderQuant& q = quant[(n >> 1) % 2];
    float f[64];
    jpeg::ForwardDct(samples, f);
    bool near = false, half = false;
    for (int i = 0; i < 64; ++i) {
      // The quotient is recomputed in double from the float coefficients. Its distance from the
      // nearest half decides which kind of block this is.
      const double x = std::fabs(static_cast<double>(f[i]) / q.divisor[i]);
      const double gap = std::fabs(x - std::floor(x) - 0.5);
      // Indices 0, 4, 32 and 36 are the coefficients at rows and columns 0 and 4. For those, only
      // an exact half is counted.
      if (i == 0 || i == 4 || i == 32 || i == 36) {
        half |= gap == 0.0;
      } else {
        near |= gap < 0x1p-18;
      }
    }
    // Only blocks of one of the two kinds are compared. The loop ends once 40 of each are found,
    // or after two million blocks.
    if (!near && !half) continue;
    near_found += near;
    halves_found += half;
    int16_t a[64], b[64];
    jpeg::kPortableEncoderKernels.transform(samples, q, a);
    simd_->transform(samples, q, b);
    ASSERT_EQ(std::memcmp(a, b, sizeof(a)), 0) << n;
  }
  EXPECT_GE(near_found, 40);
  // Both kinds must actually have been found, or the comparisons above prove nothing.
  EXPECT_GE(halves_found, 40);
}

TEST_P(JpegEncoderSimdTest, FilesAreByteIdentical) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures;
  // Five scenes at two seeds each, plus four noise pictures, all at 320 by 240.
  const int w = 320, h = 240;
  for (test::Scene scene : {test::Scene::kStreet, test::Scene::kPortrait, test::Scene::kFoliage,
                            test::Scene::kNight, test::Scene::kCheckerboard}) {
    for (uint32_t seed : {1u, 2u}) {
      pictures.emplace_back(test::SceneName(scene), test::MakeScene(scene, w, h, seed));
    }
  }
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    pictures.emplace_back("noise", test::NoisePicture(w, h, seed));
  }
  for (const auto& [name, pixels] : pictures) {
    // Each whole file from the portable path must equal the one from the path under test, byte for
    // byte.
    EXPECT_EQ(test::Encode(pixels, w, h, JpegEncoderSimd::kPortable),
              test::Encode(pixels, w, h, GetParam()))
        << name;
  }
}

// Each parameter is named by JpegEncoderSimdName in the test names.
INSTANTIATE_TEST_SUITE_P(Paths, JpegEncoderSimdTest,
                         ::testing::Values(JpegEncoderSimd::kAvx2, JpegEncoderSimd::kAvx512),
                         [](const auto& info) { return JpegEncoderSimdName(info.param); });

// ---- Several viewers at once ----------------------------------------------------------------

TEST(JpegEncoderConcurrency, SimultaneousEncodesGiveTheirOwnFiles) {
  constexpr int kThreads = 4;
  std::vector<std::vector<uint8_t>> pictures, expected;
  for (int t = 0; t < kThreads; ++t) {
    // The widths are 160, 176, 192 and 208, so a file handed to the wrong thread would differ at
    // least in its width field.
    pictures.push_back(test::NoisePicture(160 + 16 * t, 120, static_cast<uint32_t>(t)));
    // The expected files are encoded one at a time before any thread starts.
    expected.push_back(test::Encode(pictures.back(), 160 + 16 * t, 120));
  }
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread counts only into its own slot of mismatches. The threads share no counter, and
    // the read after join sees every count.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        std::vector<uint8_t> file;
        EncodePicture(pictures[t].data(), 160 + 16 * t, 120, &file);
        mismatches[t] += file != expected[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

}  // namespace
}  // namespace ovix
