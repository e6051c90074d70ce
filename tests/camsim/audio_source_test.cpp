// The simulated camera's sound: IMA ADPCM blocks that a standard decoder reads back as the
// signal, continuous from one answer to the next; WAV input.
#include "apps/camsim/audio_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "tests/camsim/ima_samples.h"

namespace ovix::camsim {
namespace {

using camsim_test::DecodeImaBlockSamples;
using camsim_test::SnrDb;

// Reads the next n samples from any source into a new vector of exactly that size.
std::vector<int16_t> Take(SignalSource& s, size_t n) {
  std::vector<int16_t> v(n);
  s.Read(v.data(), n);
  return v;
}

TEST(ImaEncoderTest, BlocksDecodeBackToTheSignal) {
  struct Case {
    const char* name;
    std::vector<int16_t> samples;
    double min_snr;
  };
  ToneSweep sweep;
  // A square wave that jumps between the two extremes every 20 samples, three blocks long, is the
  // hardest input for the step adaptation, so its floor is only 5 dB.
  std::vector<int16_t> full_scale_square(505 * 3);
  for (size_t i = 0; i < full_scale_square.size(); ++i) {
    full_scale_square[i] = (i / 20) % 2 ? 32767 : -32768;
  }
  // Silence must decode almost exactly, so its floor is set very high.
  std::vector<int16_t> silence(505 * 2, 0);
  const Case cases[] = {
      {"tone sweep", Take(sweep, 505 * 20), 20.0},
      {"full-scale square", full_scale_square, 5.0},
      {"silence", silence, 200.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImaEncoder encoder;
    std::vector<int16_t> decoded;
    // One block per 505 input samples; the encoder is fresh for each case, so state never carries
    // over between signals.
    for (size_t b = 0; b * 505 < c.samples.size(); ++b) {
      uint8_t block[kImaBlockBytes];
      // Filling with 0xAA first means a header byte the encoder failed to write would show up as
      // 0xAA rather than pass by chance.
      std::memset(block, 0xAA, sizeof block);
      encoder.EncodeBlock(&c.samples[b * 505], block);
      // The header carries the first sample exactly and an index byte followed by zero.
      EXPECT_EQ(static_cast<int16_t>(block[0] | (block[1] << 8)), c.samples[b * 505]);
      // The step index must stay within the 0 to 88 range of the IMA step table.
      EXPECT_LE(block[2], 88);
      EXPECT_EQ(block[3], 0);
      std::vector<int16_t> d = DecodeImaBlockSamples(block);
      ASSERT_EQ(d.size(), kImaBlockSamples);
      decoded.insert(decoded.end(), d.begin(), d.end());
    }
    // SNR is taken over all blocks at once against the whole input, so one bad block lowers the
    // result.
    EXPECT_GE(SnrDb(c.samples, decoded), c.min_snr);
  }
}

TEST(AudioStreamTest, AnswersCarryNumberedContinuousSound) {
  AudioStream stream(std::make_unique<ToneSweep>());
  ToneSweep reference;
  // The reference sweep is read once for all three answers of four blocks, so the stream must
  // carry the signal on without a restart.
  std::vector<int16_t> expected = Take(reference, 3 * 4 * kImaBlockSamples);
  std::vector<int16_t> decoded;
  for (uint32_t k = 0; k < 3; ++k) {
    uint8_t answer[kAudioAnswerBytes];
    stream.NextAnswer(answer);
    // Reads a little-endian 32-bit field from the answer header.
    auto le32 = [&](int at) {
      return uint32_t(answer[at]) | uint32_t(answer[at + 1]) << 8 | uint32_t(answer[at + 2]) << 16 |
             uint32_t(answer[at + 3]) << 24;
    };
    // The first field counts answers from zero; the second is the index of the answer's first
    // sample, k times four blocks' worth.
    EXPECT_EQ(le32(0), k);
    EXPECT_EQ(le32(4), k * 4 * kImaBlockSamples);
    for (int b = 0; b < 4; ++b) {
      std::vector<int16_t> d =
          DecodeImaBlockSamples(answer + kAudioHeaderBytes + b * kImaBlockBytes);
      decoded.insert(decoded.end(), d.begin(), d.end());
    }
  }
  // One SNR over the joined decode shows that there is no gap or jump between answers.
  EXPECT_GE(SnrDb(expected, decoded), 20.0);
}

class WavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp creates a unique empty file; only its name is kept, and Write later replaces the
    // contents.
    char tmpl[] = "/tmp/ovix_camsim_wav_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = tmpl;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  // Builds a minimal RIFF WAVE file from the given format fields, optionally with a LIST chunk
  // before fmt so the reader has to skip a chunk it does not use.
  void Write(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
             const std::vector<int16_t>& samples, bool extra_chunk = false) {
    std::string d;
    auto u16 = [&](uint16_t v) { d.append({char(v & 0xFF), char(v >> 8)}); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    d += "RIFF";
    // The RIFF size is left at zero, and the first WAV test still loads, so the reader does not
    // rely on it.
    u32(0);
    d += "WAVE";
    if (extra_chunk) {
      d += "LIST";
      u32(3);
      d += "abc";
      d += '\0';  // odd chunk: padded
    }
    d += "fmt ";
    u32(16);
    // Byte rate and block align come from the other fields; for example, 11025 Hz mono 16-bit
    // gives 22050 bytes per second and 2-byte frames.
    u16(tag), u16(channels), u32(rate), u32(rate * channels * bits / 8);
    u16(channels * bits / 8), u16(bits);
    d += "data";
    // The data always holds 16-bit samples whatever bits says, so only the format fields make a
    // case unacceptable.
    u32(static_cast<uint32_t>(samples.size() * 2));
    for (int16_t s : samples) u16(static_cast<uint16_t>(s));
    std::ofstream(path_, std::ios::binary) << d;
  }

  std::string path_;
};

TEST_F(WavTest, MonoPcmAt11025IsReadAndLooped) {
  const std::vector<int16_t> ramp = {-300, -100, 0, 100, 32767, -32768};
  // The ramp includes both extremes, so the 16-bit samples must come back with their sign intact.
  Write(1, 1, 11025, 16, ramp, /*extra_chunk=*/true);
  std::vector<int16_t> samples;
  std::string error;
  ASSERT_TRUE(LoadWav(path_, &samples, &error)) << error;
  EXPECT_EQ(samples, ramp);

  SampleLoop loop(std::make_shared<const std::vector<int16_t>>(samples));
  // Nine reads from six samples wrap back to the start after the sixth.
  std::vector<int16_t> got = Take(loop, 9);
  EXPECT_EQ(got, (std::vector<int16_t>{-300, -100, 0, 100, 32767, -32768, -300, -100, 0}));
}

TEST_F(WavTest, OtherFormatsAreRefused) {
  struct Case {
    const char* name;
    uint16_t tag, channels;
    uint32_t rate;
    uint16_t bits;
  };
  const Case cases[] = {
      {"8000 Hz", 1, 1, 8000, 16},
      {"stereo", 1, 2, 11025, 16},
      {"8-bit", 1, 1, 11025, 8},
      {"ADPCM", 0x11, 1, 11025, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.tag, c.channels, c.rate, c.bits, {1, 2, 3, 4});
    std::vector<int16_t> samples;
    std::string error;
    EXPECT_FALSE(LoadWav(path_, &samples, &error));
    EXPECT_FALSE(error.empty());
  }
  // Text with no RIFF structure, and a path that does not exist, are both refused.
  std::ofstream(path_, std::ios::binary) << "not a wave file at all";
  std::vector<int16_t> samples;
  std::string error;
  EXPECT_FALSE(LoadWav(path_, &samples, &error));
  EXPECT_FALSE(LoadWav(path_ + ".missing", &samples, &error));
}

}  // namespace
}  // namespace ovix::camsim
