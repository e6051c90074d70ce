/*
 * Turns one 256-byte IMA ADPCM block into 505 little-endian 16-bit samples. DecodeImaBlock reads
 * the 4-byte header (signed predictor, then step index) and copies the header's sample through as
 * sample 0. It then feeds each code byte's two nibbles, low first, through DecodeCode, which moves
 * the predictor and step index in place. The state after the last code is left in the
 * ImaDecodeState, and nothing flows from one block to the next.
 */
#include "audio/ima_adpcm.h"

#include "media/byte_order.h"

namespace ovix {

const int32_t kImaStepTable[kImaMaxStepIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const int32_t kImaIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

namespace {

// One code through the shift-and-add difference; the predictor saturates at the int16 range.
inline void DecodeCode(int32_t code, int32_t& predictor, int32_t& index) {
  if (index > kImaMaxStepIndex) index = kImaMaxStepIndex;  // only a header can exceed it
  const int32_t step = kImaStepTable[index];
  // Example: index 0 gives step 7, so code 7 adds 0 + 1 + 3 + 7 = 11 to the predictor and moves
  // the index by 8 to 8; code 15 subtracts the same 11.
  int32_t diff = step >> 3;
  if (code & 1) diff += step >> 2;
  if (code & 2) diff += step >> 1;
  if (code & 4) diff += step;
  if (code & 8) diff = -diff;
  predictor += diff;
  if (predictor > 32767) predictor = 32767;
  if (predictor < -32768) predictor = -32768;
  index += kImaIndexTable[code];
  if (index < 0) index = 0;
  if (index > kImaMaxStepIndex) index = kImaMaxStepIndex;
}

inline void Store(uint8_t* out, int32_t sample) {
  WriteLe16(out, static_cast<uint16_t>(sample));
}

}  // namespace

int DecodeImaBlock(ImaDecodeState* s) {
  const uint8_t* src = s->source;
  uint8_t* dst = s->destination;
  // Cast through int16_t so a header word of 0xFFFF starts the predictor at -1, not 65535.
  int32_t predictor = static_cast<int16_t>(ReadLe16(src));
  int32_t index = ReadLe16(src + 2);
  dst[0] = src[0];
  dst[1] = src[1];
  int32_t low = 0;
  int32_t high = 0;
  // 252 code bytes give 504 samples after the header's; the last store, at offset 1008, fills the
  // output up to byte 1010.
  for (int i = 0; i < kImaBlockBytes - 4; ++i) {
    const uint8_t byte = src[4 + i];
    low = byte & 0x0F;
    high = byte >> 4;
    DecodeCode(low, predictor, index);
    Store(dst + 2 + 4 * i, predictor);
    DecodeCode(high, predictor, index);
    Store(dst + 4 + 4 * i, predictor);
  }
  s->predictor = predictor;
  s->step_index = index;
  s->low_code = static_cast<int16_t>(low);
  s->high_code = static_cast<int16_t>(high);
  // code keeps the last nibble decoded, the high one of the final byte.
  s->code = high;
  return 0;
}

}  // namespace ovix
