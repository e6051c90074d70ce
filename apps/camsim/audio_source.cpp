/*
 * Produces the camera's audio answers. AudioStream::NextAnswer pulls four blocks of 505 samples
 * from its SignalSource and packs them through one ImaEncoder. Both the source position and the
 * encoder's step index persist from answer to answer, so consecutive answers carry one continuous
 * signal. LoadWav reads a whole file, checks its format through ParseWaveFile with the IsCameraPcm
 * test, and yields samples that SampleLoop sources can share.
 */
#include "apps/camsim/audio_source.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include "audio/ima_adpcm.h"
#include "audio/wave_file.h"
#include "media/byte_order.h"

namespace ovix::camsim {

uint8_t ImaEncoder::EncodeSample(int sample) {
  // The quantiser step comes from the table at the step index left by the previous sample.
  int step = kImaStepTable[index_];
  int diff = sample - predictor_;
  // Bit 8 of the code is the sign. Bits 4, 2 and 1 encode the magnitude as fractions of the step.
  uint8_t code = 0;
  if (diff < 0) {
    code = 8;
    diff = -diff;
  }
  // The reconstruction follows the decoder's arithmetic exactly so both stay in step.
  int delta = step >> 3;
  // Example with step 7 and diff 10: 10 ≥ 7 sets bit 4 (diff 3, delta 7), then 3 ≥ 3 sets bit 2
  // (diff 0, delta 10), then 0 < 1 leaves bit 1 clear. The code is 6 and the predictor rises by
  // 10.
  if (diff >= step) {
    code |= 4;
    diff -= step;
    delta += step;
  }
  if (diff >= (step >> 1)) {
    code |= 2;
    diff -= step >> 1;
    delta += step >> 1;
  }
  if (diff >= (step >> 2)) {
    code |= 1;
    delta += step >> 2;
  }
  predictor_ += (code & 8) ? -delta : delta;
  predictor_ = std::clamp(predictor_, -32768, 32767);
  // The step index adapts from the code just produced and stays within 0..88.
  index_ = std::clamp(index_ + kImaIndexTable[code], 0, 88);
  return code;
}

void ImaEncoder::EncodeBlock(const int16_t* samples, uint8_t* out) {
  // The block's first sample is stored raw and becomes the predictor. The index written next is
  // the one carried over from the previous block, before any sample of this block is coded.
  predictor_ = samples[0];
  WriteLe16(out, static_cast<uint16_t>(samples[0]));
  WriteLe16(out + 2, static_cast<uint16_t>(index_));
  // (505 − 1) / 2 = 252 bytes hold the remaining 504 samples, two per byte, filling out[4] through
  // out[255].
  for (size_t i = 0; i < (kImaBlockSamples - 1) / 2; ++i) {
    uint8_t low = EncodeSample(samples[1 + 2 * i]);
    uint8_t high = EncodeSample(samples[2 + 2 * i]);
    out[4 + i] = static_cast<uint8_t>(low | (high << 4));
  }
}

void ToneSweep::Read(int16_t* out, size_t count) {
  constexpr double kLow = 300.0, kHigh = 3000.0;
  // 4 × 11025 = 44100 samples, so one full up-and-down cycle is 88200 samples, or 8 s.
  constexpr uint64_t kHalf = 4 * kAudioRate;  // samples per sweep direction
  for (size_t i = 0; i < count; ++i, ++position_) {
    uint64_t in_cycle = position_ % (2 * kHalf);
    // x rises from 0 to 1 and falls back over the cycle, giving a triangle that drives the
    // exponent below.
    double x = in_cycle < kHalf ? double(in_cycle) / kHalf : double(2 * kHalf - in_cycle) / kHalf;
    // The frequency runs from 300 Hz at x = 0 to 3000 Hz at x = 1. At x = 0.5 it is 300·√10 ≈ 949
    // Hz, halfway on a log scale.
    double freq = kLow * std::pow(kHigh / kLow, x);
    out[i] = static_cast<int16_t>(std::lround(amplitude_ * std::sin(phase_)));
    // The phase is accumulated sample by sample rather than computed from the position, so
    // changing the frequency never makes the wave jump.
    phase_ += 2.0 * std::numbers::pi * freq / kAudioRate;
    if (phase_ > 2.0 * std::numbers::pi) phase_ -= 2.0 * std::numbers::pi;
  }
}

void SampleLoop::Read(int16_t* out, size_t count) {
  const std::vector<int16_t>& s = *samples_;
  for (size_t i = 0; i < count; ++i) {
    // An empty vector yields silence instead of indexing out of range. LoadWav itself refuses
    // files with no samples.
    if (s.empty()) {
      out[i] = 0;
      continue;
    }
    out[i] = s[position_];
    position_ = (position_ + 1) % s.size();
  }
}

namespace {

bool IsCameraPcm(const WaveFormat& f, std::string* error) {
  if (f.format_tag == 1 && f.channels == 1 && f.bits_per_sample == 16 &&
      f.sample_rate == kAudioRate) {
    return true;
  }
  *error = "need 16-bit mono PCM at 11025 Hz";
  return false;
}

}  // namespace

bool LoadWav(const std::string& path, std::vector<int16_t>* samples, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  // The whole file is read into memory before its chunks are parsed.
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WaveLayout wave;
  if (!ParseWaveFile(data, IsCameraPcm, &wave, error)) {
    *error = path + ": " + *error;
    return false;
  }
  // Each sample takes two bytes, so an odd trailing data byte is dropped.
  samples->resize(wave.data_bytes / 2);
  for (size_t i = 0; i < samples->size(); ++i) {
    (*samples)[i] = static_cast<int16_t>(ReadLe16(&data[wave.data_offset + 2 * i]));
  }
  if (samples->empty()) {
    *error = path + ": no samples";
    return false;
  }
  return true;
}

void AudioStream::NextAnswer(uint8_t* out) {
  // Both header fields count upward. The sample index advances by 4 × 505 = 2020 per answer, so
  // the second answer starts at 2020.
  WriteLe32(out, answer_++);
  WriteLe32(out + 4, sample_position_);
  int16_t block[kImaBlockSamples];
  for (int b = 0; b < 4; ++b) {
    source_->Read(block, kImaBlockSamples);
    encoder_.EncodeBlock(block, out + kAudioHeaderBytes + b * kImaBlockBytes);
  }
  sample_position_ += 4 * kImaBlockSamples;
}

}  // namespace ovix::camsim
