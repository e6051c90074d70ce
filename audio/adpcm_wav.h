#pragma once
// IMA ADPCM sound files: finding the blocks in a file (the camera's raw consecutive 256-byte
// blocks, or a RIFF WAVE file of mono IMA ADPCM with blocks of any size the format allows), and
// decoding a block of any size through the control's 256-byte block decoder.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "audio/ima_adpcm.h"

namespace ovix {

constexpr uint32_t kRawAdpcmSampleRate = 11025;  // the camera's rate, for raw blocks

// A block is a 4-byte header (first sample, step index) and two codes per further byte.
constexpr size_t kImaBlockHeaderBytes = 4;
constexpr size_t kImaMinBlockBytes = kImaBlockHeaderBytes + 1;
constexpr size_t ImaSamplesPerBlock(size_t block_bytes) {
  return 1 + 2 * (block_bytes - kImaBlockHeaderBytes);
}

struct AdpcmSource {
  bool wav = false;
  uint32_t sample_rate = kRawAdpcmSampleRate;
  size_t block_bytes = kImaBlockBytes;  // the WAV's block align; raw blocks are 256 bytes
  size_t data_offset = 0;               // where the first block starts
  size_t block_count = 0;               // whole blocks
  size_t trailing_bytes = 0;            // after the last whole block; not decoded
  size_t missing_bytes = 0;             // a data chunk that claims more than the file holds
};

// Finds the blocks in a whole file. A file that starts with "RIFF" must be a WAVE file as
// described above; any other file is raw blocks at 11025 Hz, each with a step index of 0..88.
// On failure, error says why in one line.
bool ParseAdpcmSource(std::span<const uint8_t> file, AdpcmSource* src, std::string* error);

// Decodes one mono block of block_bytes (at least kImaMinBlockBytes) into
// ImaSamplesPerBlock(block_bytes) samples of 16-bit little-endian PCM. The control's decoder
// takes 256-byte blocks; a longer block goes through it in 256-byte windows, each after the
// first carrying the predictor and step index the previous window ended with as its header, so
// the codes run on exactly as in one long block. A short last window is zero-padded and cut.
void DecodeAdpcmBlock(const uint8_t* block, size_t block_bytes, uint8_t* pcm);

}  // namespace ovix
