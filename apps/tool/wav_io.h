#pragma once
// Input and output formats of adpcm-decode: finding the IMA ADPCM blocks in a file (the
// camera's raw consecutive 256-byte blocks, or a RIFF WAVE file of mono IMA ADPCM with blocks of
// any size the format allows), decoding a block of any size through the control's 256-byte block
// decoder, and the header of the 16-bit PCM WAV it writes. Header-only so that tests and the
// fuzz target can use it directly.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "audio/ima_adpcm.h"
#include "media/byte_order.h"

namespace ovix::tool {

constexpr uint32_t kRawSampleRate = 11025;  // the camera's rate, for raw blocks
constexpr size_t kPcmWavHeaderBytes = 44;

// A block is a 4-byte header (first sample, step index) and two codes per further byte.
constexpr size_t kImaHeaderBytes = 4;
constexpr size_t kMinWavBlockBytes = kImaHeaderBytes + 1;
constexpr size_t SamplesPerBlock(size_t block_bytes) {
  return 1 + 2 * (block_bytes - kImaHeaderBytes);
}

struct AdpcmSource {
  bool wav = false;
  uint32_t sample_rate = kRawSampleRate;
  size_t block_bytes = kImaBlockBytes;  // the WAV's block align; raw blocks are 256 bytes
  size_t data_offset = 0;               // where the first block starts
  size_t block_count = 0;               // whole blocks
  size_t trailing_bytes = 0;            // after the last whole block; not decoded
  size_t missing_bytes = 0;             // a data chunk that claims more than the file holds
};

namespace detail {

inline bool Fail(std::string* error, const char* fmt, unsigned long a = 0, unsigned long b = 0,
                 unsigned long c = 0) {
  if (error != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    *error = text;
  }
  return false;
}

// Checks a WAVE "fmt " chunk body for mono IMA ADPCM.
inline bool CheckImaFormat(const uint8_t* p, size_t size, AdpcmSource* src, std::string* error) {
  if (size < 16) return Fail(error, "fmt chunk of %lu bytes is too short", size);
  const uint16_t tag = ReadLe16(p);
  const uint16_t channels = ReadLe16(p + 2);
  const uint32_t rate = ReadLe32(p + 4);
  const uint16_t align = ReadLe16(p + 12);
  const uint16_t bits = ReadLe16(p + 14);
  if (tag != 0x11) return Fail(error, "format tag 0x%04lX is not IMA ADPCM (0x0011)", tag);
  if (channels != 1) return Fail(error, "%lu channels: only mono is supported", channels);
  if (align < kMinWavBlockBytes) {
    return Fail(error,
                "block align %lu: a block needs its 4-byte header and at least one code byte",
                align);
  }
  if (bits != 4) return Fail(error, "%lu bits per sample: IMA ADPCM blocks have 4", bits);
  if (rate == 0) return Fail(error, "sample rate 0");
  if (size >= 20 && ReadLe16(p + 16) >= 2) {
    const uint16_t per_block = ReadLe16(p + 18);
    if (per_block != SamplesPerBlock(align)) {
      return Fail(error, "%lu samples per block: blocks of block align %lu hold %lu", per_block,
                  align, SamplesPerBlock(align));
    }
  }
  src->sample_rate = rate;
  src->block_bytes = align;
  return true;
}

inline bool SetData(size_t offset, size_t size, AdpcmSource* src, std::string* error) {
  src->data_offset = offset;
  src->block_count = size / src->block_bytes;
  src->trailing_bytes = size % src->block_bytes;
  if (src->block_count == 0) return Fail(error, "no complete %lu-byte block", src->block_bytes);
  // The output's 32-bit sizes bound the length.
  if (src->block_count > (0xFFFFFFFFull - 36) / (2 * SamplesPerBlock(src->block_bytes))) {
    return Fail(error, "%lu blocks decode to more than a WAV file can hold", src->block_count);
  }
  return true;
}

// What a file plainly is when its first bytes say so; null when they do not.
inline const char* KnownOtherFormat(const uint8_t* p, size_t size) {
  static const struct {
    const char* magic;
    size_t length;
    const char* what;
  } kFormats[] = {
      {"\xFF\xD8\xFF", 3, "a JPEG picture, not sound"},
      {"\x89PNG", 4, "a PNG picture, not sound"},
      {"GIF8", 4, "a GIF picture, not sound"},
      {"OggS", 4, "an Ogg file, not IMA ADPCM sound"},
      {"ID3", 3, "an MP3 file, not IMA ADPCM sound"},
      {"fLaC", 4, "a FLAC file, not IMA ADPCM sound"},
      {"\x7F"
       "ELF",
       4, "a program, not sound"},
  };
  for (const auto& f : kFormats) {
    if (size >= f.length && std::memcmp(p, f.magic, f.length) == 0) return f.what;
  }
  return nullptr;
}

// Raw input has no format of its own; every camera block starts with a step index of 0..88
// (its high byte the reserved zero), which other data seldom does.
inline bool CheckRawHeaders(const uint8_t* p, const AdpcmSource& src, std::string* error) {
  for (size_t b = 0; b < src.block_count; ++b) {
    const uint16_t index = ReadLe16(p + b * src.block_bytes + 2);
    if (index > kImaMaxStepIndex) {
      return Fail(error,
                  "block %lu has step index %lu, outside IMA ADPCM's 0..88: not camera sound "
                  "blocks",
                  b, index);
    }
  }
  return true;
}

}  // namespace detail

// Decodes one mono block of block_bytes (at least kMinWavBlockBytes) into
// SamplesPerBlock(block_bytes) samples of 16-bit little-endian PCM. The control's decoder takes
// 256-byte blocks; a longer block goes through it in 256-byte windows, each after the first
// carrying the predictor and step index the previous window ended with as its header, so the
// codes run on exactly as in one long block. A short last window is zero-padded and cut.
inline void DecodeAdpcmBlock(const uint8_t* block, size_t block_bytes, uint8_t* pcm) {
  constexpr size_t kCodeBytes = kImaBlockBytes - kImaHeaderBytes;  // 252 per window
  uint8_t window[kImaBlockBytes];
  uint8_t decoded[kImaDecodedBytes];
  std::memcpy(window, block, kImaHeaderBytes);
  size_t pos = kImaHeaderBytes;
  bool first = true;
  while (first || pos < block_bytes) {
    const size_t codes = std::min(kCodeBytes, block_bytes - pos);
    std::memcpy(window + kImaHeaderBytes, block + pos, codes);
    std::memset(window + kImaHeaderBytes + codes, 0, kCodeBytes - codes);
    ImaDecodeState s{};
    s.source = window;
    s.output_length = kImaDecodedBytes;
    s.destination = decoded;
    DecodeImaBlock(&s);
    // The first window gives the header's sample too; later ones repeat the previous sample.
    const size_t skip = first ? 0 : 2;
    const size_t bytes = (first ? 2 : 0) + 4 * codes;
    std::memcpy(pcm, decoded + skip, bytes);
    pcm += bytes;
    pos += codes;
    first = false;
    WriteLe16(window, static_cast<uint16_t>(s.predictor));
    WriteLe16(window + 2, static_cast<uint16_t>(s.step_index));
  }
}

// Finds the blocks in a whole file. A file that starts with "RIFF" must be a WAVE file as
// described above; any other file is raw blocks at 11025 Hz. On failure, error says why in one
// line.
inline bool ParseAdpcmSource(std::span<const uint8_t> file, AdpcmSource* src, std::string* error) {
  *src = AdpcmSource{};
  const uint8_t* p = file.data();
  const size_t size = file.size();
  if (size < 4 || std::memcmp(p, "RIFF", 4) != 0) {
    if (const char* what = detail::KnownOtherFormat(p, size)) return detail::Fail(error, what);
    return detail::SetData(0, size, src, error) && detail::CheckRawHeaders(p, *src, error);
  }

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
