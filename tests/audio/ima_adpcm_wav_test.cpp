// adpcm-decode's input parsing (raw blocks or IMA ADPCM WAV) and its PCM WAV header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/tool/wav_io.h"

namespace ovix::tool {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, so a value lands little-endian as RIFF fields need: 0x0102 becomes 02
// 01. The cast keeps only the low 8 bits of each shift.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Two little-endian halves, low half first, so 0x00001F40 (8000) becomes 40 1F 00 00.
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}
// Copies exactly four characters and no terminator, so each id passed must have at least four
// characters.
void PutId(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}

// Defaults describe a mono 8000 Hz IMA ADPCM fmt (tag 0x11) that the parser accepts; each refusal
// case changes one field. A mono 256-byte block holds one sample in its 4-byte header plus two per
// remaining byte: 1 + (256 - 4) * 2 = 505.
struct FmtFields {
  uint16_t tag = 0x11;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint16_t align = 256;
  uint16_t bits = 4;
  int per_block = 505;  // -1: no extra data
};

// A non-negative declared value replaces the true size in the size field, so a test can claim
// 100000 bytes while writing 512. An odd body gets one pad byte that the size does not count: a
// 7-byte LIST takes 8 + 7 + 1 = 16 bytes.
Bytes Chunk(const char* id, const Bytes& body, int declared = -1) {
  Bytes b;
  PutId(b, id);
  Put32(b, declared < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declared));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
  return b;
}

// The byte rate is derived from the other fields: 8000 * 256 / 505 = 4055 after integer division.
// With per_block set to -1, the body stops at 16 bytes; otherwise it adds an extra-size of 2 and
// the samples per block, for 20 bytes.
Bytes Fmt(const FmtFields& f) {
  Bytes b;
  Put16(b, f.tag);
  Put16(b, f.channels);
  Put32(b, f.rate);
  Put32(b, f.rate * f.align / 505);
  Put16(b, f.align);
  Put16(b, f.bits);
  if (f.per_block >= 0) {
    Put16(b, 2);
    Put16(b, static_cast<uint16_t>(f.per_block));
  }
  return Chunk("fmt ", b);
}

Bytes Riff(std::initializer_list<Bytes> chunks) {
  Bytes b;
  PutId(b, "RIFF");
  // A size of 0 means the parser can find chunks only by walking their own headers.
  Put32(b, 0);  // readers must not rely on it
  PutId(b, "WAVE");
  for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

// Codes of 0x37 behind block headers with a valid step index (every 256 bytes).
Bytes Blocks(size_t bytes) {
  // Byte 3 of each 256-byte block is zeroed, while byte 2 keeps 0x37. For 513 bytes, the loop
  // clears b[3] and b[259] and stops at 514. A header cut short at the end is left alone.
  Bytes b(bytes, 0x37);
  for (size_t at = 2; at + 1 < bytes; at += 256) b[at + 1] = 0;
  return b;
}

// Input without RIFF is taken as raw blocks from offset 0 at 11025 Hz: 3 * 256 + 10 = 778 bytes
// gives 3 whole blocks and 10 left over.
TEST(AdpcmSource, RawBlocks) {
  AdpcmSource src;
  std::string error;
  ASSERT_TRUE(ParseAdpcmSource(Blocks(3 * 256 + 10), &src, &error)) << error;
  EXPECT_FALSE(src.wav);
  EXPECT_EQ(src.sample_rate, 11025u);
  EXPECT_EQ(src.data_offset, 0u);
  EXPECT_EQ(src.block_count, 3u);
  EXPECT_EQ(src.trailing_bytes, 10u);
}

TEST(AdpcmSource, WavFindsDataPastOtherChunksAndPadding) {
  // An odd-sized chunk before fmt and one between fmt and data; fmt without extra data.
  FmtFields f;
  f.per_block = -1;
  const Bytes file = Riff({Chunk("LIST", Bytes(7, 1)), Fmt(f), Chunk("fact", Bytes(4, 2)),
                           Chunk("data", Blocks(2 * 256 + 1))});
  AdpcmSource src;
  std::string error;
  ASSERT_TRUE(ParseAdpcmSource(file, &src, &error)) << error;
  EXPECT_TRUE(src.wav);
  EXPECT_EQ(src.sample_rate, 8000u);
  EXPECT_EQ(src.block_count, 2u);
  EXPECT_EQ(src.trailing_bytes, 1u);
  // data_offset points just past the 8-byte "data" header, so the 'd' of its id sits 8 bytes
  // before it.
  EXPECT_EQ(file[src.data_offset - 8], 'd');
  EXPECT_EQ(src.missing_bytes, 0u);
}

TEST(AdpcmSource, DataChunkLongerThanTheFileDecodesWhatIsThere) {
  // The data chunk declares 100000 bytes but holds 512: 2 blocks are decoded and 100000 - 512 =
  // 99488 bytes are reported missing.
  const Bytes file = Riff({Fmt({}), Chunk("data", Blocks(512), 100000)});
  AdpcmSource src;
  std::string error;
  ASSERT_TRUE(ParseAdpcmSource(file, &src, &error)) << error;
  EXPECT_EQ(src.block_count, 2u);
  EXPECT_EQ(src.missing_bytes, 100000u - 512u);
}

TEST(AdpcmSource, RefusesWithTheReason) {
  auto with = [](auto change) {
    FmtFields f;
    change(f);
    return Riff({Fmt(f), Chunk("data", Blocks(256))});
  };
  const struct {
    Bytes file;
    const char* reason;
  } cases[] = {
      {Blocks(255), "no complete 256-byte block"},
      {Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, "not WAVE"},
      {Bytes{'R', 'I', 'F', 'F', 0, 0}, "not WAVE"},
      {with([](FmtFields& f) { f.tag = 1; }), "format tag 0x0001 is not IMA ADPCM"},
      {with([](FmtFields& f) { f.channels = 2; }), "2 channels"},
      {with([](FmtFields& f) { f.align = 512; }), "block align 512"},
      {with([](FmtFields& f) { f.bits = 3; }), "3 bits per sample"},
      {with([](FmtFields& f) { f.rate = 0; }), "sample rate 0"},
      {with([](FmtFields& f) { f.per_block = 504; }), "504 samples per block"},
      {Riff({Chunk("data", Blocks(256)), Fmt({})}), "data chunk comes before the fmt chunk"},
      {Riff({Fmt({})}), "no data chunk"},
      {Riff({Chunk("junk", Blocks(256))}), "no fmt chunk"},
      {Riff({Chunk("fmt ", Bytes(12, 0))}), "too short"},
      {Riff({Chunk("fmt ", Bytes(16, 0), 40)}), "fmt chunk is cut short"},
      {Riff({Chunk("LIST", Bytes(4, 0), 0x7FFFFFF0), Fmt({})}), "no fmt chunk"},
      {Riff({Fmt({}), Chunk("data", {})}), "no complete 256-byte block"},
  };
  // Each case must fail, and its error must contain the reason text. SCOPED_TRACE names the case
  // in any failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    AdpcmSource src;
    std::string error;
    EXPECT_FALSE(ParseAdpcmSource(c.file, &src, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(PcmWavHeader, DescribesMono16BitPcm) {
  // The header for 1010 data bytes at 11025 Hz: the RIFF size is 36 + 1010 = 1046 (0x0416), the
  // byte rate is 11025 * 2 = 22050 (0x5622), the block align is 2, and the data size is 0x03F2.
  const auto h = PcmWavHeader(11025, 1010);
  const uint8_t expected[44] = {'R', 'I', 'F',  'F',  0x16, 0x04, 0,    0,    'W',  'A', 'V',
                                'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,   0,
                                1,   0,   0x11, 0x2B, 0,    0,    0x22, 0x56, 0,    0,   2,
                                0,   16,  0,    'd',  'a',  't',  'a',  0xF2, 0x03, 0,   0};
  EXPECT_TRUE(std::equal(h.begin(), h.end(), expected));
}

}  // namespace
}  // namespace ovix::tool
