// ovix-tool's input handling: bounded reads, blocks of any size through the control's 256-byte
// block decoder, and raw input that is not sound.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/tool/input_file.h"
#include "apps/tool/wav_io.h"
#include "audio/ima_adpcm.h"
#include "tests/common/temp_drive.h"

namespace ovix::tool {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ReadInputFile, StopsAtTheLimitWithAReason) {
  test::TempDriveC dir;
  const std::string path = dir.root() + "/in";
  std::ofstream(path, std::ios::binary) << std::string(1000, 'x');
  Bytes data;
  std::string error;
  EXPECT_TRUE(ReadInputFile(path, 1000, &data, &error)) << error;
  EXPECT_EQ(data.size(), 1000u);
  EXPECT_FALSE(ReadInputFile(path, 999, &data, &error));
  EXPECT_EQ(error, "larger than 999 bytes, more than this command reads");
  EXPECT_TRUE(data.empty());

  const struct {
    std::string path;
    const char* reason;
  } refused[] = {
      {"/dev/zero", "larger than 16 MiB"},
      {dir.root(), "is a directory"},
      {dir.root() + "/missing", "cannot open: No such file or directory"},
      {path + "/below-a-file", "cannot open: Not a directory"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    EXPECT_FALSE(ReadInputFile(r.path, size_t{16} << 20, &data, &error));
    EXPECT_EQ(error.rfind(r.reason, 0), 0u) << error;
  }
}

// A block of random codes behind a header with this first sample and step index.
Bytes RandomBlock(size_t bytes, int16_t first, uint8_t index, uint32_t seed) {
  Bytes b(bytes);
  WriteLe16(b.data(), static_cast<uint16_t>(first));
  b[2] = index;
  b[3] = 0;
  for (size_t i = 4; i < bytes; ++i) {
    seed = seed * 1664525u + 1013904223u;
    b[i] = static_cast<uint8_t>(seed >> 24);
  }
  return b;
}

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
  Bytes pcm(2 * SamplesPerBlock(256));
  DecodeAdpcmBlock(camera.data(), camera.size(), pcm.data());
  EXPECT_EQ(pcm, ControlDecode(camera.data()));

  for (size_t bytes : {5u, 36u, 255u, 257u, 512u, 1024u, 2048u, 4096u}) {
    SCOPED_TRACE(bytes);
    const Bytes block = RandomBlock(bytes, 321, 88, static_cast<uint32_t>(bytes));
    Bytes out(2 * SamplesPerBlock(bytes) + 2, 0xEE);  // one guard sample
    DecodeAdpcmBlock(block.data(), bytes, out.data());
    EXPECT_EQ(out[out.size() - 2], 0xEE);
    EXPECT_EQ(out[out.size() - 1], 0xEE);
    // The first window is the control's decode of the first 256 bytes (zero-padded).
    Bytes first(256, 0);
    std::copy(block.begin(), block.begin() + std::min<size_t>(256, bytes), first.begin());
    const Bytes head = ControlDecode(first.data());
    const size_t head_bytes = std::min<size_t>(kImaDecodedBytes, 2 * SamplesPerBlock(bytes));
    EXPECT_TRUE(std::equal(head.begin(), head.begin() + head_bytes, out.begin()));
    // Any later window starts from the sample and step index the codes before it reached: the
    // same codes as a block split in two give the same samples.
    if (bytes > 256) {
      Bytes tail(256, 0);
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
      EXPECT_TRUE(std::equal(next.begin() + 2, next.begin() + 2 + 4 * codes,
                             out.begin() + kImaDecodedBytes));
    }
  }
}

TEST(AdpcmSourceRaw, RefusesWhatIsNotSound) {
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'};
  Bytes long_jpeg = jpeg;
  long_jpeg.resize(2048, 0);
  Bytes text(1024, 'a');
  Bytes good = RandomBlock(256, 0, 0, 1);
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
    EXPECT_EQ(ok, c.reason[0] == 0) << error;
    if (!ok) {
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace ovix::tool
