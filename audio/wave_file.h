#pragma once
// RIFF WAVE files: where a file's format and samples are, and the header of a mono 16-bit PCM
// file. Every read stays inside the file's bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ovix {

constexpr size_t kPcmWavHeaderBytes = 44;

// The fields of a "fmt " chunk.
struct WaveFormat {
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
  // A compressed format's samples per block: the first word of the chunk's extra data, when it
  // has at least that word.
  bool has_samples_per_block = false;
  uint16_t samples_per_block = 0;
};

// Says why a format is refused (in *error) by returning false.
using WaveFormatCheck = bool (*)(const WaveFormat& format, std::string* error);

struct WaveLayout {
  WaveFormat format;
  size_t data_offset = 0;    // where the data chunk's bytes start
  size_t data_bytes = 0;     // how many of them the file holds
  size_t missing_bytes = 0;  // what the data chunk claims beyond the end of the file
};

// Walks the chunks of a RIFF WAVE file (padded to even sizes) up to its first data chunk,
// checking each fmt chunk with `check` as it is met. False, with the reason in one line in
// *error, when the file is not RIFF WAVE, a fmt chunk is shorter than 16 bytes, cut short or
// refused, the data chunk comes before any fmt chunk, or either chunk is missing. A data chunk
// longer than the file gives what is there.
bool ParseWaveFile(std::span<const uint8_t> file, WaveFormatCheck check, WaveLayout* layout,
                   std::string* error);

// The 44-byte header of a mono 16-bit PCM WAV file with data_bytes bytes of samples.
std::array<uint8_t, kPcmWavHeaderBytes> PcmWavHeader(uint32_t sample_rate, uint32_t data_bytes);

}  // namespace ovix
