#pragma once
// Decoding helpers for checking the simulated camera's sound.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/ima_adpcm.h"
#include "media/byte_order.h"

namespace ovix::camsim_test {

// The control's block decoder, itself checked against hand-worked blocks and ffmpeg.
inline std::vector<int16_t> DecodeImaBlockSamples(const uint8_t* block) {
  uint8_t pcm[kImaDecodedBytes];
  ImaDecodeState state{};
  state.source = block;
  state.destination = pcm;
  DecodeImaBlock(&state);
  std::vector<int16_t> out(kImaSamplesPerBlock);
  for (int i = 0; i < kImaSamplesPerBlock; ++i)
    out[i] = static_cast<int16_t>(ReadLe16(pcm + 2 * i));
  return out;
}

// Signal-to-noise ratio of `decoded` against `reference`, in dB.
inline double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < reference.size() && i < decoded.size(); ++i) {
    signal += double(reference[i]) * reference[i];
    double d = double(reference[i]) - decoded[i];
    noise += d * d;
  }
  return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

}  // namespace ovix::camsim_test
