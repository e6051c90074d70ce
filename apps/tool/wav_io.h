#pragma once
// Input and output formats of adpcm-decode: finding the IMA ADPCM blocks in a file (raw
// consecutive 256-byte blocks, or a RIFF WAVE file of mono IMA ADPCM with 256-byte blocks) and
// the header of the 16-bit PCM WAV it writes. Header-only so that tests can use it directly.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "audio/ima_adpcm.h"
#include "platform/little_endian.h"

namespace ovix::tool {

constexpr uint32_t kRawSampleRate = 11025;  // the camera's rate, for raw blocks
constexpr size_t kPcmWavHeaderBytes = 44;

struct AdpcmSource {
  bool wav = false;
  uint32_t sample_rate = kRawSampleRate;
  size_t data_offset = 0;     // where the first block starts
  size_t block_count = 0;     // whole 256-byte blocks
  size_t trailing_bytes = 0;  // after the last whole block; not decoded
  size_t missing_bytes = 0;   // a data chunk that claims more than the file holds
};

namespace detail {

inline bool Fail(std::string* error, const char* fmt, unsigned long a = 0, unsigned long b = 0) {
  if (error != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b);
    *error = text;
  }
  return false;
}

// Checks a WAVE "fmt " chunk body for mono IMA ADPCM with 256-byte blocks.
inline bool CheckImaFormat(const uint8_t* p, size_t size, AdpcmSource* src, std::string* error) {
  if (size < 16) return Fail(error, "fmt chunk of %lu bytes is too short", size);
  const uint16_t tag = ReadLe16(p);
  const uint16_t channels = ReadLe16(p + 2);
  const uint32_t rate = ReadLe32(p + 4);
  const uint16_t align = ReadLe16(p + 12);
  const uint16_t bits = ReadLe16(p + 14);
  if (tag != 0x11) return Fail(error, "format tag 0x%04lX is not IMA ADPCM (0x0011)", tag);
  if (channels != 1) return Fail(error, "%lu channels: only mono is supported", channels);
  if (align != kImaBlockBytes) {
    return Fail(error, "block align %lu: only 256-byte blocks are supported", align);
  }
  if (bits != 4) return Fail(error, "%lu bits per sample: IMA ADPCM blocks have 4", bits);
  if (rate == 0) return Fail(error, "sample rate 0");
  if (size >= 20 && ReadLe16(p + 16) >= 2) {
    const uint16_t per_block = ReadLe16(p + 18);
    if (per_block != kImaSamplesPerBlock) {
      return Fail(error, "%lu samples per block: 256-byte blocks hold %lu", per_block,
                  kImaSamplesPerBlock);
    }
  }
  src->sample_rate = rate;
  return true;
}

inline bool SetData(size_t offset, size_t size, AdpcmSource* src, std::string* error) {
  src->data_offset = offset;
  src->block_count = size / kImaBlockBytes;
  src->trailing_bytes = size % kImaBlockBytes;
  if (src->block_count == 0) return Fail(error, "no complete 256-byte block");
  // The output's 32-bit sizes bound the length.
  if (src->block_count > (0xFFFFFFFFull - 36) / kImaDecodedBytes) {
    return Fail(error, "%lu blocks decode to more than a WAV file can hold", src->block_count);
  }
  return true;
}

}  // namespace detail

// Finds the blocks in a whole file. A file that starts with "RIFF" must be a WAVE file as
// described above; any other file is raw blocks at 11025 Hz. On failure, error says why in one
// line.
inline bool ParseAdpcmSource(std::span<const uint8_t> file, AdpcmSource* src, std::string* error) {
  *src = AdpcmSource{};
  const uint8_t* p = file.data();
  const size_t size = file.size();
  if (size < 4 || std::memcmp(p, "RIFF", 4) != 0) return detail::SetData(0, size, src, error);

  src->wav = true;
  if (size < 12 || std::memcmp(p + 8, "WAVE", 4) != 0) {
    return detail::Fail(error, "RIFF file but not WAVE");
  }
  bool have_format = false;
  size_t pos = 12;
  while (size - pos >= 8) {
    const uint8_t* id = p + pos;
    const uint64_t length = ReadLe32(p + pos + 4);
    const size_t body = pos + 8;
    const size_t available = size - body;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (length > available) return detail::Fail(error, "fmt chunk is cut short");
      if (!detail::CheckImaFormat(p + body, static_cast<size_t>(length), src, error)) {
        return false;
      }
      have_format = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (!have_format) return detail::Fail(error, "data chunk comes before the fmt chunk");
      size_t data_size = static_cast<size_t>(length);
      if (length > available) {
        data_size = available;
        src->missing_bytes = static_cast<size_t>(length - available);
      }
      return detail::SetData(body, data_size, src, error);
    }
    const uint64_t skip = length + (length & 1);  // chunks are padded to even sizes
    if (skip > available) break;
    pos = body + static_cast<size_t>(skip);
  }
  return detail::Fail(error, have_format ? "no data chunk" : "no fmt chunk");
}

// The 44-byte header of a mono 16-bit PCM WAV file with data_bytes bytes of samples.
inline std::array<uint8_t, kPcmWavHeaderBytes> PcmWavHeader(uint32_t sample_rate,
                                                            uint32_t data_bytes) {
  std::array<uint8_t, kPcmWavHeaderBytes> h{};
  uint8_t* p = h.data();
  std::memcpy(p, "RIFF", 4);
  WriteLe32(p + 4, 36 + data_bytes);
  std::memcpy(p + 8, "WAVEfmt ", 8);
  WriteLe32(p + 16, 16);
  WriteLe16(p + 20, 1);  // PCM
  WriteLe16(p + 22, 1);  // mono
  WriteLe32(p + 24, sample_rate);
  WriteLe32(p + 28, sample_rate * 2);
  WriteLe16(p + 32, 2);
  WriteLe16(p + 34, 16);
  std::memcpy(p + 36, "data", 4);
  WriteLe32(p + 40, data_bytes);
  return h;
}

}  // namespace ovix::tool
