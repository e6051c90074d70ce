/*
 * Decodes one 256-byte mono IMA ADPCM block into 505 16-bit samples, four header bytes then 252
 * data bytes, and scores one sample vector against another as a signal-to-noise ratio in decibels.
 */
#pragma once
// Reference IMA ADPCM block decoder for checking the simulated camera's sound, written from the
// standard algorithm and kept apart from the code under test.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovix::camsim_test {

inline std::vector<int16_t> DecodeImaBlockRef(const uint8_t* block) {
  static const int kSteps[89] = {
      7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
      25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
      88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
      307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
      1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
      3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
      12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
  static const int kIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
  std::vector<int16_t> out;
  out.reserve(505);
  // The first sample is the header's little-endian signed predictor, pushed unchanged.
  int predictor = static_cast<int16_t>(block[0] | (block[1] << 8));
  // Capping at 88 keeps every kSteps lookup in range, whatever the header holds.
  int index = std::min(88, block[2] | (block[3] << 8));
  out.push_back(static_cast<int16_t>(predictor));
  for (int i = 0; i < 252; ++i) {
    // Low nibble first, so 252 bytes give 504 more samples.
    for (int code : {block[4 + i] & 0x0F, block[4 + i] >> 4}) {
      int step = kSteps[index];
      int diff = step >> 3;
      if (code & 4) diff += step;
      if (code & 2) diff += step >> 1;
      if (code & 1) diff += step >> 2;
      // Example: index 0 (step 7) and code 5 give diff 0+7+1=8, so the predictor rises by 8 and
      // the index moves to 4.
      predictor = std::clamp(predictor + ((code & 8) ? -diff : diff), -32768, 32767);
      index = std::clamp(index + kIndex[code & 7], 0, 88);
      out.push_back(static_cast<int16_t>(predictor));
    }
  }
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
  // Compares only the shorter length; with no error it returns 200 rather than dividing by zero.
  return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

}  // namespace ovix::camsim_test
