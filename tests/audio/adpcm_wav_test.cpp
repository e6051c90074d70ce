// IMA ADPCM sound files (raw camera blocks or IMA ADPCM WAV) and blocks of any size through the
// control's 256-byte block decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/adpcm_wav.h"
#include "media/byte_order.h"

namespace ovix {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the value little-endian, low byte first, as RIFF wants, so 0x0011 becomes 11 00; bits
// above 16 are dropped by the casts.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Two little-endian halves, low half first: 8000 (0x1F40) becomes 40 1F 00 00.
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}
// Copies exactly four characters with no terminator, so every id passed in must be at least four
// characters long, as "fmt " with its space is.
void PutId(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}

// The defaults make a fmt chunk the parser accepts (mono IMA ADPCM, 8000 Hz, 256-byte blocks, 4
// bits, 505 samples per block), so each refusal case below changes a single field.
struct FmtFields {
  uint16_t tag = 0x11;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint16_t align = 256;
  uint16_t bits = 4;
  int per_block = 505;  // -1: no extra data
};

// The size field counts only the body; an odd body gets one pad byte outside that count, as RIFF
// chunks keep even lengths. A non-negative declared size replaces the real one, so a chunk can
// claim 100000 bytes while holding 512.
Bytes Chunk(const char* id, const Bytes& body, int declared = -1) {
  Bytes b;
  PutId(b, id);
  Put32(b, declared < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declared));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
  return b;
}

Bytes Fmt(const FmtFields& f) {
  Bytes b;
  Put16(b, f.tag);
  Put16(b, f.channels);
  Put32(b, f.rate);
  // Byte rate derived from the other fields: 8000 * 256 / 505 = 4055 with integer division.
  Put32(b, f.rate * f.align / 505);
  Put16(b, f.align);
  Put16(b, f.bits);
  // With extra data the body is 20 bytes (cbSize 2, then samples per block); with per_block -1 it
  // stays at 16.
  if (f.per_block >= 0) {
    Put16(b, 2);
    Put16(b, static_cast<uint16_t>(f.per_block));
  }
  return Chunk("fmt ", b);
}

// Chunks are laid out in the order given, so a test can put data before fmt or leave either out.
Bytes Riff(std::initializer_list<Bytes> chunks) {
  Bytes b;
  PutId(b, "RIFF");
  Put32(b, 0);  // readers must not rely on it
  PutId(b, "WAVE");
  for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

// Codes of 0x37 behind block headers with a valid step index (every 256 bytes).
Bytes Blocks(size_t bytes) {
  Bytes b(bytes, 0x37);
  // Byte 2 of each header keeps 0x37 (55), a step index within 0..88, and byte 3 is zeroed. The
  // loop only touches headers whose byte 3 lies inside the buffer, so 255 bytes still gets one
  // header.
  for (size_t at = 2; at + 1 < bytes; at += 256) b[at + 1] = 0;
  return b;
}

// Without a RIFF header the bytes are taken as bare camera blocks at 11025 Hz: 3 * 256 + 10 bytes
// gives 3 blocks and 10 bytes left over.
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
  // data_offset is just past the data chunk's 8-byte header, so eight bytes back is its id. The
  // 7-byte LIST body needs its pad byte for this to land.
  EXPECT_EQ(file[src.data_offset - 8], 'd');
  EXPECT_EQ(src.missing_bytes, 0u);
}

TEST(AdpcmSource, DataChunkLongerThanTheFileDecodesWhatIsThere) {
  // The data chunk claims 100000 bytes but holds 512: 2 blocks decode and 100000 - 512 = 99488 are
  // reported missing.
  const Bytes file = Riff({Fmt({}), Chunk("data", Blocks(512), 100000)});
  AdpcmSource src;
  std::string error;
  ASSERT_TRUE(ParseAdpcmSource(file, &src, &error)) << error;
  EXPECT_EQ(src.block_count, 2u);
  EXPECT_EQ(src.missing_bytes, 100000u - 512u);
}

TEST(AdpcmSource, RefusesWithTheReason) {
  // Builds an otherwise valid WAV with one fmt field changed by the given lambda.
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
  // Each file must be refused, and the error must contain the expected words.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    AdpcmSource src;
    std::string error;
    EXPECT_FALSE(ParseAdpcmSource(c.file, &src, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A block of random codes behind a header with this first sample and step index.
Bytes RandomBlock(size_t bytes, int16_t first, uint8_t index, uint32_t seed) {
  // Header layout: first sample little-endian in bytes 0..1, step index in byte 2, byte 3 zero;
  // codes follow from byte 4.
  Bytes b(bytes);
  WriteLe16(b.data(), static_cast<uint16_t>(first));
  b[2] = index;
  b[3] = 0;
  for (size_t i = 4; i < bytes; ++i) {
    // Linear congruential steps; the top byte is taken as a code, so each seed gives the same
    // block on every run.
    seed = seed * 1664525u + 1013904223u;
    b[i] = static_cast<uint8_t>(seed >> 24);
  }
  return b;
}

// One 256-byte block through the control's decoder, into kImaDecodedBytes of PCM.
Bytes ControlDecode(const uint8_t* block) {
  Bytes pcm(kImaDecodedBytes);
  ImaDecodeState s{};
  s.source = block;
  s.output_length = kImaDecodedBytes;
  s.destination = pcm.data();
  DecodeImaBlock(&s);
  return pcm;
}

TEST(DecodeAdpcmBlock, AnyBlockSizeRunsOnAsOneBlock) {
  // 256 bytes is exactly the control's block.
  const Bytes camera = RandomBlock(256, -1234, 40, 7);
  // Two bytes per 16-bit sample.
  Bytes pcm(2 * ImaSamplesPerBlock(256));
  DecodeAdpcmBlock(camera.data(), camera.size(), pcm.data());
  EXPECT_EQ(pcm, ControlDecode(camera.data()));

  for (size_t bytes : {5u, 36u, 255u, 257u, 512u, 1024u, 2048u, 4096u}) {
    SCOPED_TRACE(bytes);
    const Bytes block = RandomBlock(bytes, 321, 88, static_cast<uint32_t>(bytes));
    // The two 0xEE bytes past the expected output catch a decoder that writes more samples than
    // ImaSamplesPerBlock(bytes).
    Bytes out(2 * ImaSamplesPerBlock(bytes) + 2, 0xEE);  // one guard sample
    DecodeAdpcmBlock(block.data(), bytes, out.data());
    EXPECT_EQ(out[out.size() - 2], 0xEE);
    EXPECT_EQ(out[out.size() - 1], 0xEE);
    // The first window is the control's decode of the first 256 bytes (zero-padded).
    Bytes first(256, 0);
    // Blocks shorter than 256 bytes, such as 5, are zero-padded; only the samples the short block
    // really yields are compared.
    std::copy(block.begin(), block.begin() + std::min<size_t>(256, bytes), first.begin());
    const Bytes head = ControlDecode(first.data());
    const size_t head_bytes = std::min<size_t>(kImaDecodedBytes, 2 * ImaSamplesPerBlock(bytes));
    EXPECT_TRUE(std::equal(head.begin(), head.begin() + head_bytes, out.begin()));
    // Any later window starts from the sample and step index the codes before it reached: the
    // same codes as a block split in two give the same samples.
    if (bytes > 256) {
      Bytes tail(256, 0);
      // The tail's header holds the last sample of the first window and the step index the control
      // decoder reached after the first 256 bytes. Up to 252 codes (256 minus the 4-byte header)
      // follow.
      WriteLe16(tail.data(), ReadLe16(out.data() + kImaDecodedBytes - 2));
      ImaDecodeState s{};
      Bytes scratch(kImaDecodedBytes);
      s.source = first.data();
      s.destination = scratch.data();
      DecodeImaBlock(&s);
      WriteLe16(tail.data() + 2, static_cast<uint16_t>(s.step_index));
      const size_t codes = std::min<size_t>(252, bytes - 256);
      std::copy(block.begin() + 256, block.begin() + 256 + static_cast<std::ptrdiff_t>(codes),
                tail.begin() + 4);
      const Bytes next = ControlDecode(tail.data());
      // Skips the tail's first sample, which repeats the header; each code byte yields two
      // samples, 4 bytes of PCM.
      EXPECT_TRUE(std::equal(next.begin() + 2, next.begin() + 2 + 4 * codes,
                             out.begin() + kImaDecodedBytes));
    }
  }
}

TEST(AdpcmSourceRaw, RefusesWhatIsNotSound) {
  // Starts like a JPEG (FF D8), so it must be named as a picture, not read as blocks.
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'};
  Bytes long_jpeg = jpeg;
  long_jpeg.resize(2048, 0);
  Bytes text(1024, 'a');
  Bytes good = RandomBlock(256, 0, 0, 1);
  // Step index 89 is one past IMA ADPCM's 0..88, so only block 1 is wrong.
  const Bytes second = RandomBlock(256, 0, 89, 2);
  Bytes bad_second = good;
  bad_second.insert(bad_second.end(), second.begin(), second.end());
  const struct {
    const char* what;
    Bytes file;
    const char* reason;  // "" accepted
  } cases[] = {
      {"JPEG", long_jpeg, "a JPEG picture, not sound"},
      {"short JPEG", jpeg, "a JPEG picture, not sound"},
      {"PNG", Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, "a PNG picture"},
      {"text", text, "block 0 has step index 24929, outside IMA ADPCM's 0..88"},
      {"second block", bad_second, "block 1 has step index 89"},
      {"camera blocks", good, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AdpcmSource src;
    std::string error;
    const bool ok = ParseAdpcmSource(c.file, &src, &error);
    // An empty reason marks the one case that must be accepted. Text fails because 'a', 'a' read
    // as a 16-bit step index is 24929.
    EXPECT_EQ(ok, c.reason[0] == 0) << error;
    if (!ok) {
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace ovix
