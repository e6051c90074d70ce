// The block decoder and adpcm-decode on sound that ffmpeg encoded (IMA ADPCM WAV, 256-byte
// blocks), compared with ffmpeg's own decode of the same file. ffmpeg's decoder forms the
// difference as ((2 * code + 1) * step) >> 3 instead of the shift-and-add sum, so its samples
// drift from ours by small amounts within each block: close agreement is expected, not equality.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/adpcm_wav.h"
#include "audio/ima_adpcm.h"
#include "audio/wave_file.h"
#include "tests/common/external_program.h"

namespace ovix {
namespace {

namespace fs = std::filesystem;

using test::RunCommand;
using test::TempDir;
bool Have(const char* program) {
  return test::HaveProgram(program);
}
std::vector<uint8_t> ReadFile(const fs::path& path) {
  return test::ReadFileBytes(path.string());
}

std::vector<int16_t> ToSamples(const uint8_t* p, size_t bytes) {
  std::vector<int16_t> s(bytes / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  return s;
}

struct Comparison {
  size_t samples = 0;
  int max_abs_diff = 0;
  double snr_db = 0;  // ffmpeg's decode as the signal, the difference as the noise
  size_t block_starts_differing = 0;
};

Comparison Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref) {
  Comparison c;
  c.samples = std::min(ours.size(), ref.size());
  double signal = 0, noise = 0;
  for (size_t i = 0; i < c.samples; ++i) {
    const int d = ours[i] - ref[i];
    c.max_abs_diff = std::max(c.max_abs_diff, std::abs(d));
    signal += double(ref[i]) * ref[i];
    noise += double(d) * d;
    if (i % kImaSamplesPerBlock == 0 && d != 0) ++c.block_starts_differing;
  }
  c.snr_db = noise == 0 ? 999.0 : 10 * std::log10(signal / noise);
  return c;
}

// Encodes a source with ffmpeg, decodes it with ffmpeg and with DecodeImaBlock.
class FfmpegImaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed; these checks need it";
    ASSERT_FALSE(dir_.path().empty());
  }

  std::string Path(const char* name) const { return (dir_.path() / name).string(); }

  // input: ffmpeg input arguments. Produces enc.wav and ffmpeg's decode of it.
  void EncodeAndDecode(const std::string& input) {
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -y -v error " + input +
                         " -ac 1 -ar 11025 -c:a adpcm_ima_wav -block_size 256 " + Path("enc.wav")),
              0);
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -y -v error -i " + Path("enc.wav") +
                         " -f s16le -c:a pcm_s16le " + Path("ffmpeg.raw")),
              0);
    encoded_ = ReadFile(Path("enc.wav"));
    std::string error;
    ASSERT_TRUE(ParseAdpcmSource(encoded_, &source_, &error)) << error;
    ASSERT_TRUE(source_.wav);
    EXPECT_EQ(source_.sample_rate, 11025u);
    EXPECT_EQ(source_.trailing_bytes, 0u);
    const auto raw = ReadFile(Path("ffmpeg.raw"));
    reference_ = ToSamples(raw.data(), raw.size());
    pcm_.assign(source_.block_count * kImaDecodedBytes, 0);
    for (size_t b = 0; b < source_.block_count; ++b) {
      ImaDecodeState s{};
      s.source = encoded_.data() + source_.data_offset + b * kImaBlockBytes;
      s.output_length = kImaDecodedBytes;
      s.destination = pcm_.data() + b * kImaDecodedBytes;
      DecodeImaBlock(&s);
    }
    ours_ = ToSamples(pcm_.data(), pcm_.size());
  }

  void ExpectCloseToFfmpeg(const char* what, int max_diff_limit, double min_snr_db) {
    ASSERT_GE(source_.block_count, 10u);
    // ffmpeg may leave out the padding at the end of the last block.
    ASSERT_LE(reference_.size(), ours_.size());
    ASSERT_GT(reference_.size(), ours_.size() - kImaSamplesPerBlock);
    const Comparison c = Compare(ours_, reference_);
    std::printf("%s: %zu blocks, %zu samples: max |ours - ffmpeg| = %d, SNR %.1f dB\n", what,
                source_.block_count, c.samples, c.max_abs_diff, c.snr_db);
    RecordProperty("max_abs_diff", c.max_abs_diff);
    RecordProperty("snr_db_x10", static_cast<int>(c.snr_db * 10));
    EXPECT_EQ(c.block_starts_differing, 0u) << "sample 0 of a block is the header's sample";
    EXPECT_LE(c.max_abs_diff, max_diff_limit);
    EXPECT_GE(c.snr_db, min_snr_db);
  }

  TempDir dir_;
  std::vector<uint8_t> encoded_;
  AdpcmSource source_;
  std::vector<int16_t> reference_;
  std::vector<uint8_t> pcm_;
  std::vector<int16_t> ours_;
};

struct Source {
  const char* name;
  const char* input;  // ffmpeg input arguments
};

const Source kSources[] = {
    {"sine 440 Hz", "-f lavfi -i sine=frequency=440:sample_rate=11025:duration=4"},
    {"two-voice melody",
     "-f lavfi -i "
     "aevalsrc='0.35*sin(2*PI*(220+110*floor(2*t))*t)+0.25*sin(2*PI*330*t)*sin(2*PI*0.7*t)'"
     ":s=11025:d=4"},
    {"pink noise", "-f lavfi -i anoisesrc=color=pink:amplitude=0.5:sample_rate=11025:duration=4"},
    {"full-scale square", "-f lavfi -i aevalsrc='0.999*sgn(sin(2*PI*210*t))':s=11025:d=2"},
};

TEST_F(FfmpegImaTest, SynthesisedSoundsAgreeClosely) {
  for (const Source& s : kSources) {
    SCOPED_TRACE(s.name);
    EncodeAndDecode(s.input);
    ExpectCloseToFfmpeg(s.name, 256, 40.0);
  }
}

TEST_F(FfmpegImaTest, SpeechAgreesClosely) {
  if (!Have("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed; no speech to encode";
  // espeak-ng opens the sound server even when it writes a file, and that leaves a folder in
  // the home: it gets the test's folder as its home.
  ASSERT_EQ(RunCommand("env HOME=" + dir_.path().string() + " XDG_CONFIG_HOME=" + Path("config") +
                       " espeak-ng -w " + Path("speech.wav") +
                       " 'The camera sends its sound in small blocks, four to a datagram. "
                       "Every block starts with a sample of its own.' >/dev/null 2>&1"),
            0);
  EncodeAndDecode("-i " + Path("speech.wav"));
  ExpectCloseToFfmpeg("speech", 256, 40.0);
}

// The built ovix-tool next to this test's build folder.
fs::path ToolPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return self.parent_path().parent_path() / "apps" / "tool" / "ovix-tool";
}

TEST_F(FfmpegImaTest, ToolWritesTheDecoderOutputAsWav) {
  const fs::path tool = ToolPath();
  if (!fs::exists(tool)) GTEST_SKIP() << "ovix-tool is not built at " << tool;
  EncodeAndDecode(kSources[1].input);

  ASSERT_EQ(RunCommand(tool.string() + " adpcm-decode " + Path("enc.wav") + " " + Path("out.wav") +
                       " >/dev/null"),
            0);
  const auto wav = ReadFile(Path("out.wav"));
  const auto header = PcmWavHeader(11025, static_cast<uint32_t>(pcm_.size()));
  ASSERT_EQ(wav.size(), header.size() + pcm_.size());
  EXPECT_TRUE(std::equal(header.begin(), header.end(), wav.begin()));
  EXPECT_TRUE(std::equal(pcm_.begin(), pcm_.end(), wav.begin() + header.size()));
  // ffmpeg reads it back as what it is.
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -y -v error -i " + Path("out.wav") + " -f s16le " +
                       Path("back.raw")),
            0);
  EXPECT_EQ(ReadFile(Path("back.raw")), pcm_);

  // The same blocks without the WAV wrapping, plus a partial block that is left out.
  {
    std::ofstream raw(Path("blocks.raw"), std::ios::binary);
    raw.write(reinterpret_cast<const char*>(encoded_.data() + source_.data_offset),
              static_cast<std::streamsize>(source_.block_count * kImaBlockBytes));
    raw.write("\x01\x02\x03", 3);
  }
  ASSERT_EQ(RunCommand(tool.string() + " adpcm-decode " + Path("blocks.raw") + " " +
                       Path("raw.wav") + " >/dev/null 2>" + Path("warn.txt")),
            0);
  EXPECT_EQ(ReadFile(Path("raw.wav")), wav);
  const auto warn = ReadFile(Path("warn.txt"));
  EXPECT_NE(std::string(warn.begin(), warn.end()).find("ignoring 3 trailing bytes"),
            std::string::npos);
}

TEST_F(FfmpegImaTest, ToolRefusesOtherFormatsInOneLine) {
  const fs::path tool = ToolPath();
  if (!fs::exists(tool)) GTEST_SKIP() << "ovix-tool is not built at " << tool;
  struct Case {
    const char* encode;
    const char* reason;
  } cases[] = {
      {"-ac 2 -ar 11025 -c:a adpcm_ima_wav -block_size 256", "channels"},
      {"-ac 1 -ar 11025 -c:a adpcm_ms", "format tag 0x0002"},
      {"-ac 1 -ar 11025 -c:a pcm_s16le", "format tag 0x0001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encode);
    ASSERT_EQ(
        RunCommand("ffmpeg -nostdin -y -v error -f lavfi -i sine=sample_rate=11025:duration=1 " +
                   std::string(c.encode) + " " + Path("other.wav")),
        0);
    EXPECT_EQ(RunCommand(tool.string() + " adpcm-decode " + Path("other.wav") + " " +
                         Path("x.wav") + " 2>" + Path("err.txt")),
              1);
    const auto err = ReadFile(Path("err.txt"));
    const std::string text(err.begin(), err.end());
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_FALSE(fs::exists(Path("x.wav")));
  }
}

}  // namespace
}  // namespace ovix
