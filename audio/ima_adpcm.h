#pragma once
// IMA ADPCM block decoder for the camera's sound: one 256-byte mono block in, 505 samples of
// 16-bit little-endian PCM out.
#include <cstdint>

namespace ovix {

constexpr int kImaBlockBytes = 256;
constexpr int kImaSamplesPerBlock = 505;
constexpr int kImaDecodedBytes = 2 * kImaSamplesPerBlock;  // 1010
constexpr int kImaMaxStepIndex = 88;

// The standard IMA ADPCM step sizes (89) and step-index adjustments per 4-bit code (16).
extern const int32_t kImaStepTable[kImaMaxStepIndex + 1];
extern const int32_t kImaIndexTable[16];

// The caller fills source, output_length and destination; the decoder sets the rest from the
// block header, so nothing carries over from one block to the next.
struct ImaDecodeState {
  const uint8_t* source;  // start of the 256-byte block
  int32_t output_length;  // 1010; not used by the decoder
  uint8_t* destination;   // receives kImaDecodedBytes bytes
  int32_t predictor;      // current sample value
  int32_t step_index;     // 0..88 once decoding has begun
  int16_t low_code;       // low nibble of the current byte
  int16_t high_code;      // high nibble of the current byte
  int32_t code;           // the code being decoded
};

// Decodes one block: sample 0 is the header's sample, then one sample per code, low nibble of
// each byte first. Always returns 0.
int DecodeImaBlock(ImaDecodeState* s);

}  // namespace ovix
