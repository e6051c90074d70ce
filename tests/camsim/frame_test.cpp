// Stream frames of the simulated camera: header fields, the info segment right after SOI with the
// overlay block and fixed fields, and a JPEG inside the profile the viewer decodes.
#include "apps/camsim/frame.h"
#include "apps/camsim/frame_stamp.h"
#include "media/byte_order.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstring>
#include <map>

namespace ovix::camsim {
namespace {

// Reads two bytes as a big-endian 16-bit value, the byte order JPEG uses for segment lengths and
// frame dimensions.
uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

struct Segment {
  uint8_t marker;
  // Relative to the pointer passed to Segments, so the first segment after SOI has offset 2.
  size_t offset;              // of the 0xFF, from the start of the JPEG
  // The JPEG length field counts itself, so body holds length minus 2 bytes.
  std::vector<uint8_t> body;  // after the length field
};

// Walks the marker segments from SOI to SOS; the entropy-coded data is checked to end in EOI.
std::vector<Segment> Segments(const uint8_t* jpeg, size_t size) {
  // Segments are collected in file order, so callers can index segs[0] as the one right after SOI.
  std::vector<Segment> out;
  EXPECT_TRUE(size >= 4 && jpeg[0] == 0xFF && jpeg[1] == 0xD8);
  size_t p = 2;
  // Each step needs four bytes for the marker and the length; a truncated tail ends the walk
  // instead of reading past size.
  while (p + 4 <= size) {
    EXPECT_EQ(jpeg[p], 0xFF) << "at " << p;
    if (jpeg[p] != 0xFF) break;
    uint8_t m = jpeg[p + 1];
    uint16_t len = Be16(jpeg + p + 2);
    // A length that runs past the buffer stops the walk rather than copying out of bounds.
    if (p + 2 + len > size) break;
    out.push_back({m, p, std::vector<uint8_t>(jpeg + p + 4, jpeg + p + 2 + len)});
    p += 2 + len;
    // Stops after SOS because the entropy-coded data that follows has no length framing to walk.
    if (m == 0xDA) break;
  }
  // Only the last two bytes are checked for EOI; nothing between SOS and the end is parsed.
  EXPECT_TRUE(jpeg[size - 2] == 0xFF && jpeg[size - 1] == 0xD9) << "no EOI at the end";
  return out;
}

// ITU-T T.81 Annex K tables K.3 to K.6, as counts per code length and values.
struct HuffTable {
  // bits holds 16 counts, one per code length from 1 to 16; values holds as many symbols as those
  // counts add up to.
  std::vector<uint8_t> bits, values;
};
// Appends every value of each inclusive run to head; for example Range({}, {{0, 11}}) yields the
// 12 values 0 through 11.
std::vector<uint8_t> Range(std::vector<uint8_t> head,
                           const std::vector<std::pair<int, int>>& runs) {
  for (auto [lo, hi] : runs) {
    for (int v = lo; v <= hi; ++v) head.push_back(static_cast<uint8_t>(v));
  }
  return head;
}
// The key matches the first byte of each table in a DHT segment, so parsed tables can be looked up
// by it directly.
std::map<int, HuffTable> StandardTables() {  // key: class << 4 | id
  std::map<int, HuffTable> t;
  t[0x00] = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, Range({}, {{0, 11}})};
  t[0x01] = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, Range({}, {{0, 11}})};
  t[0x10] = {{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
             Range({0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13,
                    0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42,
                    0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A,
                    0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A},
                   {{0x34, 0x3A},
                    {0x43, 0x4A},
                    {0x53, 0x5A},
                    {0x63, 0x6A},
                    {0x73, 0x7A},
                    {0x83, 0x8A},
                    {0x92, 0x9A},
                    {0xA2, 0xAA},
                    {0xB2, 0xBA},
                    {0xC2, 0xCA},
                    {0xD2, 0xDA},
                    {0xE1, 0xEA},
                    {0xF1, 0xFA}})};
  t[0x11] = {{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
             Range({0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51,
                    0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1,
                    0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24,
                    0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A},
                   {{0x35, 0x3A},
                    {0x43, 0x4A},
                    {0x53, 0x5A},
                    {0x63, 0x6A},
                    {0x73, 0x7A},
                    {0x82, 0x8A},
                    {0x92, 0x9A},
                    {0xA2, 0xAA},
                    {0xB2, 0xBA},
                    {0xC2, 0xCA},
                    {0xD2, 0xDA},
                    {0xE2, 0xEA},
                    {0xF2, 0xFA}})};
  return t;
}

// Multi-byte fields use distinct bytes so that a swapped byte order cannot compare equal; only
// region 1 is enabled.
FrameInfo SampleInfo() {
  std::array<OverlayText, 4> texts;
  texts[0] = {0, 0, 4, "2024-05-01 12:34:56"};
  texts[1] = {0, 1, 3, "Stream 7 640x480"};
  texts[2] = {4, 2, 6, "MD 15 15"};
  texts[3] = {1, 0, 1, "LAN users 2"};
  std::array<CamsimRegion, 4> regions{};
  regions[1] = {true, 1, 10, 20, 300, 400};
  FrameInfo info;
  info.sequence = 0x01020304;
  info.time_ms = 0x0A0B0C0D;
  info.picture_format = 4;
  info.stream_number = 0x1234;
  info.motion = true;
  info.users_online = 2;
  info.overlay = BuildOverlayBlock(texts, regions);
  return info;
}

// The record layout this test checks: text records 34 bytes apart from 0, then regions 10 bytes
// apart from 136.
TEST(OverlayBlockTest, RecordsSitAtTheirOffsets) {
  std::array<OverlayText, 4> texts;
  texts[0] = {3, 1, 5, "right"};
  texts[2] = {4, 2, 6, std::string(40, 'x')};  // longer than a record holds
  std::array<CamsimRegion, 4> regions{};
  regions[3] = {true, 2, 0x0102, 0x0304, 0xFFFF, 0x0000};
  OverlayBlock b = BuildOverlayBlock(texts, regions);

  // Byte 0 of a record is the text length and bytes 1 to 3 carry the three numeric fields in
  // order.
  EXPECT_EQ(b[0], 5);
  EXPECT_EQ(b[1], 3);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(b[3], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4]), 5), "right");
  EXPECT_EQ(b[34], 0) << "an empty record has length 0";
  // Record 2 starts at 68; its 40-character text is cut to 30 bytes, so the last text byte sits at
  // 68 + 4 + 29 = 101.
  EXPECT_EQ(b[68], 30) << "text cut to the record's 30 bytes";
  EXPECT_EQ(b[68 + 33], 'x');
  EXPECT_EQ(b[102], 0) << "record 3 is empty";
  // Regions 0 to 2 are default-constructed; their first byte, the enabled flag, must be 0.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(b[136 + 10 * r], 0) << "region " << r;
  // Region 3 starts at 136 + 3 * 10 = 166: flag, second field, then four little-endian 16-bit
  // values.
  const uint8_t* m = &b[166];
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[1], 2);
  EXPECT_EQ(ReadLe16(m + 2), 0x0102);
  EXPECT_EQ(ReadLe16(m + 4), 0x0304);
  EXPECT_EQ(ReadLe16(m + 6), 0xFFFF);
  EXPECT_EQ(ReadLe16(m + 8), 0x0000);
  // Bytes 176 to 191 follow the last region and must stay zero.
  for (int i = 176; i < 192; ++i) EXPECT_EQ(b[i], 0) << i;
}

class FrameLayoutTest : public ::testing::TestWithParam<int> {};

TEST_P(FrameLayoutTest, FrameCarriesHeaderInfoSegmentAndBaselineJpeg) {
  // The parameter is the chroma layout passed to Init: 420 or 422.
  const int layout = GetParam();
  FrameBuilder builder;
  std::string error;
  ASSERT_TRUE(builder.Init(640, 480, layout, 75, 1024, &error)) << error;
  const FrameInfo info = SampleInfo();
  std::vector<uint8_t> frame;
  ASSERT_TRUE(builder.Build({1234, 0, 0}, info, &frame));
  const uint8_t* f = frame.data();

  // The frame must reach past the info segment before any fixed offset into it is read.
  ASSERT_GT(frame.size(), kInfoSegmentEnd);
  const uint32_t payload = StreamFrameHeader(f).PayloadLength();
  // The stream header takes the first 40 bytes; the payload is everything after it.
  EXPECT_EQ(payload, frame.size() - 40);
  EXPECT_LE(payload, kMaxPayloadBytes);
  EXPECT_EQ(StreamFrameHeader(f).JpegLength(), payload);
  EXPECT_EQ(StreamFrameHeader(f).Marker(), '*');
  EXPECT_EQ(StreamFrameHeader(f).Width(), 640);
  EXPECT_EQ(StreamFrameHeader(f).Height(), 480);
  EXPECT_EQ(StreamFrameHeader(f).Info(), info.sequence);

  // The info segment: SOI at 40, an application marker, big-endian length 433 at 44.
  EXPECT_EQ(f[40], 0xFF);
  EXPECT_EQ(f[41], 0xD8);
  EXPECT_EQ(f[42], 0xFF);
  // Any APPn marker from 0xE0 to 0xEF is accepted for the info segment.
  EXPECT_GE(f[43], 0xE0);
  EXPECT_LE(f[43], 0xEF);
  EXPECT_TRUE(StreamFrameHeader(f).HasOverlay());
  // The 176 overlay bytes start 16 bytes into the info segment's body, at frame offset 60.
  EXPECT_EQ(0, std::memcmp(f + 60, info.overlay.data(), 176));
  EXPECT_EQ(StreamFrameHeader(f).PictureFormat(), 4);
  EXPECT_EQ(StreamFrameHeader(f).StreamNumber(), 0x1234);
  EXPECT_EQ(StreamFrameHeader(f).MotionMark(), 1);
  EXPECT_EQ(StreamFrameHeader(f).UsersOnline(), 2);

  // Marker by marker: the viewer's profile.
  std::vector<Segment> segs = Segments(f + 40, payload);
  ASSERT_FALSE(segs.empty());
  EXPECT_EQ(segs[0].offset, 2u);
  // 433 is the value of the length field, which includes its own two bytes.
  EXPECT_EQ(segs[0].body.size() + 2, 433u);
  std::map<int, HuffTable> tables;
  int sof0 = 0, sos = 0, dqt = 0;
  for (const Segment& s : segs) {
    SCOPED_TRACE(testing::Message() << "marker " << std::hex << int(s.marker));
    EXPECT_NE(s.marker, 0xDD) << "no restart interval";
    // SOF1 to SOF15 mark non-baseline frames; 0xC4 is DHT, 0xC8 is reserved and 0xCC is DAC, so
    // those three are excused.
    if (s.marker >= 0xC1 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 &&
        s.marker != 0xCC) {
      ADD_FAILURE() << "not a baseline frame";
    }
    if (s.marker == 0xDB) {
      ++dqt;
      // 67 = 2 + 1 + 64 for one 8-bit table and 132 = 2 + 2 * 65 for two; a 16-bit table would not
      // fit either size.
      EXPECT_TRUE(s.body.size() + 2 == 67 || s.body.size() + 2 == 132);
      if (s.body.size() + 2 == 67) {
        // With one table per segment, the precision and id byte must be 0 or 1: 8-bit precision
        // and table id 0 or 1.
        EXPECT_LE(s.body[0], 1);
      }
    }
    if (s.marker == 0xC0) {
      ++sof0;
      // 6 header bytes (precision, height, width, component count) plus 3 bytes per component: id,
      // sampling factors and quantisation table.
      ASSERT_EQ(s.body.size(), 6u + 3 * 3);
      EXPECT_EQ(s.body[0], 8);
      EXPECT_EQ(Be16(&s.body[1]), 480);
      EXPECT_EQ(Be16(&s.body[3]), 640);
      EXPECT_EQ(s.body[5], 3);
      // Luma sampling is 2x2 for 4:2:0 and 2x1 for 4:2:2; chroma stays 1x1 and uses quantisation
      // table 1.
      EXPECT_EQ(s.body[7], layout == 420 ? 0x22 : 0x21);
      EXPECT_EQ(s.body[8], 0);
      EXPECT_EQ(s.body[10], 0x11);
      EXPECT_EQ(s.body[11], 1);
      EXPECT_EQ(s.body[13], 0x11);
      EXPECT_EQ(s.body[14], 1);
    }
    if (s.marker == 0xC4) {
      size_t p = 0;
      // One DHT segment may hold several tables, each a class and id byte, 16 counts, then the
      // symbols those counts add up to.
      while (p + 17 <= s.body.size()) {
        HuffTable t;
        int key = s.body[p];
        t.bits.assign(s.body.begin() + p + 1, s.body.begin() + p + 17);
        size_t n = 0;
        for (uint8_t b : t.bits) n += b;
        t.values.assign(s.body.begin() + p + 17, s.body.begin() + p + 17 + n);
        tables[key] = t;
        p += 17 + n;
      }
    }
    if (s.marker == 0xDA) ++sos;
  }
  EXPECT_EQ(sof0, 1);
  EXPECT_EQ(sos, 1);
  EXPECT_GE(dqt, 1);
  std::map<int, HuffTable> standard = StandardTables();
  // Exactly four tables rules out extras, so the lookups below, which insert on a missing key,
  // compare only tables that exist.
  ASSERT_EQ(tables.size(), 4u);
  for (auto& [key, t] : standard) {
    SCOPED_TRACE(testing::Message() << "table " << std::hex << key);
    // The DC tables list 12 symbols and the AC tables 162.
    EXPECT_EQ(t.values.size(), key & 0x10 ? 162u : 12u);
    EXPECT_EQ(tables[key].bits, t.bits);
    EXPECT_EQ(tables[key].values, t.values);
  }

  // And a JPEG reader takes it as it stands.
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, subsamp = -1, colorspace = -1;
  // The header must parse and report the built size and the subsampling that matches the layout.
  ASSERT_EQ(0, tjDecompressHeader3(tj, f + 40, payload, &w, &h, &subsamp, &colorspace));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(subsamp, layout == 420 ? TJSAMP_420 : TJSAMP_422);
  std::vector<uint8_t> rgb(640 * 480 * 3);
  // A pitch of 0 lets TurboJPEG take the row stride from the width and pixel format.
  EXPECT_EQ(0, tjDecompress2(tj, f + 40, payload, rgb.data(), 640, 0, 480, TJPF_RGB, 0));
  tjDestroy(tj);
}

// Every layout test runs once with 4:2:0 and once with 4:2:2.
INSTANTIATE_TEST_SUITE_P(Layouts, FrameLayoutTest, ::testing::Values(420, 422));

// Decodes the JPEG after the 40-byte header into one byte per pixel, so pictures can be compared
// as whole buffers.
std::vector<uint8_t> DecodeGray(const std::vector<uint8_t>& frame, int w, int h) {
  tjhandle tj = tjInitDecompress();
  std::vector<uint8_t> gray(static_cast<size_t>(w) * h);
  EXPECT_EQ(0, tjDecompress2(tj, frame.data() + 40, frame.size() - 40, gray.data(), w, 0, h,
                             TJPF_GRAY, 0));
  tjDestroy(tj);
  return gray;
}

// Building twice from one scene must give identical pixels; changing the first or the second scene
// field must give different ones.
TEST(FrameBuilderTest, SceneMovesWithTimeAndPan) {
  FrameBuilder builder;
  std::string error;
  ASSERT_TRUE(builder.Init(320, 240, 420, 75, 1024, &error)) << error;
  FrameInfo info;
  std::vector<uint8_t> frame;
  ASSERT_TRUE(builder.Build({0, 0, 0}, info, &frame));
  auto at0 = DecodeGray(frame, 320, 240);
  ASSERT_TRUE(builder.Build({0, 0, 0}, info, &frame));
  EXPECT_EQ(DecodeGray(frame, 320, 240), at0) << "same moment, same picture";
  ASSERT_TRUE(builder.Build({500, 0, 0}, info, &frame));
  EXPECT_NE(DecodeGray(frame, 320, 240), at0);
  ASSERT_TRUE(builder.Build({0, 48, 0}, info, &frame));
  EXPECT_NE(DecodeGray(frame, 320, 240), at0);
}

// The frame number drawn into the picture reads back from the decoded picture's middle row, at
// the camera's size and scaled as a player shows it; a row without it reads as nothing.
TEST(FrameBuilderTest, StampedNumberReadsBackAtAnyScale) {
  struct Case {
    int w, h;
    uint16_t number;
  };
  // The numbers cover 1, a mixed bit pattern, all ones and zero; zero must read back as 0 and not
  // as nothing.
  const Case cases[] = {{640, 480, 1}, {640, 480, 0xA5C3}, {320, 240, 0xFFFF}, {720, 576, 0}};
  tjhandle tj = tjInitDecompress();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " number " << c.number);
    FrameBuilder builder;
    std::string error;
    ASSERT_TRUE(builder.Init(c.w, c.h, 420, 75, 1024, &error)) << error;
    std::vector<uint8_t> frame;
    Scene scene{1234, 0, 0};
    scene.stamp = c.number;
    ASSERT_TRUE(builder.Build(scene, SampleInfo(), &frame));
    std::vector<uint32_t> pixels(static_cast<size_t>(c.w) * c.h);
    // Pixels are decoded as BGRX, four bytes each, matching the uint32_t row that ReadStamp scans.
    ASSERT_EQ(0,
              tjDecompress2(tj, frame.data() + 40, frame.size() - 40,
                            reinterpret_cast<uint8_t*>(pixels.data()), c.w, 0, c.h, TJPF_BGRX, 0));
    const uint32_t* middle = pixels.data() + static_cast<size_t>(c.h / 2) * c.w;
    EXPECT_EQ(ReadStamp(middle, c.w), c.number);
    // Half and one and a half times the width; for 640 wide, the 320-pixel row takes every second
    // source pixel.
    for (int shown : {c.w / 2, c.w * 3 / 2}) {  // nearest-neighbour scaling of the row
      std::vector<uint32_t> row(static_cast<size_t>(shown));
      for (int x = 0; x < shown; ++x) row[static_cast<size_t>(x)] = middle[x * c.w / shown];
      EXPECT_EQ(ReadStamp(row.data(), shown), c.number) << "shown " << shown << " wide";
    }
    // A scene that sets no stamp must leave the middle row reading as no number at all.
    ASSERT_TRUE(builder.Build({1234, 0, 0}, SampleInfo(), &frame));
    ASSERT_EQ(0,
              tjDecompress2(tj, frame.data() + 40, frame.size() - 40,
                            reinterpret_cast<uint8_t*>(pixels.data()), c.w, 0, c.h, TJPF_BGRX, 0));
    EXPECT_EQ(ReadStamp(middle, c.w), std::nullopt) << "not stamped";
  }
  tjDestroy(tj);
}

TEST(FrameBuilderTest, SmallPicturesArePaddedToTheFirstRead) {
  struct Case {
    int w, h;
    size_t min_bytes;
  };
  // A minimum of 0 places no lower bound on the frame size; 176x144 needs a larger minimum.
  const Case cases[] = {{16, 16, 1024}, {8, 8, 1024}, {16, 16, 0}, {176, 144, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " min " << c.min_bytes);
    FrameBuilder builder;
    std::string error;
    ASSERT_TRUE(builder.Init(c.w, c.h, 420, 75, c.min_bytes, &error)) << error;
    std::vector<uint8_t> frame;
    ASSERT_TRUE(builder.Build({0, 0, 0}, SampleInfo(), &frame));
    // The fifth Init argument is the smallest frame size Build may produce.
    EXPECT_GE(frame.size(), c.min_bytes);
    EXPECT_EQ(StreamFrameHeader(frame.data()).PayloadLength(), frame.size() - 40);
    // The info segment length stays 0x01B1, which is 433, whatever the picture size or padding.
    EXPECT_EQ(frame[44], 0x01);
    EXPECT_EQ(frame[45], 0xB1);
    // The marker walk and the EOI check must still pass for a padded frame.
    Segments(frame.data() + 40, frame.size() - 40);
    EXPECT_EQ(DecodeGray(frame, c.w, c.h).size(), size_t(c.w) * c.h);
  }
}

TEST(FrameBuilderTest, RefusesSizesAndLayoutsOutsideTheProfile) {
  struct Case {
    int w, h, layout;
  };
  // A 4:4:4 layout, a width of 4 and a height of 5000 all lie outside the profile.
  for (const Case& c : {Case{640, 480, 444}, Case{4, 480, 420}, Case{640, 5000, 422}}) {
    FrameBuilder builder;
    std::string error;
    EXPECT_FALSE(builder.Init(c.w, c.h, c.layout, 75, 0, &error));
    // A refused Init must also report why through the error string.
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace ovix::camsim
