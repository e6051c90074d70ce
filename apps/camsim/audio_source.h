#pragma once
// The camera's microphone side: a continuous signal cut into 1032-byte answers of four IMA ADPCM
// blocks (505 samples each, 11025 Hz mono).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovix::camsim {

constexpr int kAudioRate = 11025;
constexpr size_t kImaBlockBytes = 256;
constexpr size_t kImaBlockSamples = 505;
constexpr size_t kAudioHeaderBytes = 8;
constexpr size_t kAudioAnswerBytes = kAudioHeaderBytes + 4 * kImaBlockBytes;  // 1032

// Standard IMA ADPCM encoder. The step index carries over from block to block, so a continuous
// signal stays continuous; each block restarts the predictor at its first sample.
class ImaEncoder {
 public:
  // samples: 505 values; out: 256 bytes (int16 first sample, uint16 step index, 252 code bytes,
  // low nibble first).
  void EncodeBlock(const int16_t* samples, uint8_t* out);
  int step_index() const { return index_; }

 private:
  uint8_t EncodeSample(int sample);
  int predictor_ = 0;
  int index_ = 0;
};

// A sample generator with its own position.
class SignalSource {
 public:
  virtual ~SignalSource() = default;
  virtual void Read(int16_t* out, size_t count) = 0;
};

// A sine whose frequency sweeps 300 Hz → 3000 Hz → 300 Hz (logarithmically, 4 s each way), with
// continuous phase.
class ToneSweep : public SignalSource {
 public:
  explicit ToneSweep(double amplitude = 8000.0) : amplitude_(amplitude) {}
  void Read(int16_t* out, size_t count) override;

 private:
  double amplitude_;
  double phase_ = 0.0;
  uint64_t position_ = 0;
};

// Loops over samples shared between sources.
class SampleLoop : public SignalSource {
 public:
  explicit SampleLoop(std::shared_ptr<const std::vector<int16_t>> samples)
      : samples_(std::move(samples)) {}
  void Read(int16_t* out, size_t count) override;

 private:
  std::shared_ptr<const std::vector<int16_t>> samples_;
  size_t position_ = 0;
};

// Reads a PCM WAV file of 16-bit mono samples at 11025 Hz (no resampling is done; other rates
// and layouts are refused with a reason).
bool LoadWav(const std::string& path, std::vector<int16_t>* samples, std::string* error);

// One client's audio: the signal, the encoder state and the answer counter.
class AudioStream {
 public:
  explicit AudioStream(std::unique_ptr<SignalSource> source) : source_(std::move(source)) {}
  // Fills 1032 bytes: header (uint32 LE answer number, uint32 LE index of the first sample),
  // then four blocks.
  void NextAnswer(uint8_t* out);

 private:
  std::unique_ptr<SignalSource> source_;
  ImaEncoder encoder_;
  uint32_t answer_ = 0;
  uint32_t sample_position_ = 0;
};

}  // namespace ovix::camsim
