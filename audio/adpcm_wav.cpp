/*
 * Locates the IMA ADPCM blocks in a whole sound file and decodes one block of any size. Files
 * starting with "RIFF" go through the wave-file parser with a mono IMA format check. Other files
 * are first matched against known non-sound signatures, then taken as raw 256-byte blocks whose
 * headers must hold valid step indexes. Decoding feeds long blocks to the fixed-size block decoder
 * window by window, carrying the decoder's state in each window's header.
 */
#include "audio/adpcm_wav.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/wave_file.h"
#include "media/byte_order.h"

namespace ovix {

namespace {

// Always returns false, so a check can end with return Fail(...). The message is formatted from up
// to three unsigned longs and cut to 159 characters.
bool Fail(std::string* error, const char* fmt, unsigned long a = 0, unsigned long b = 0,
          unsigned long c = 0) {
  if (error != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    *error = text;
  }
  return false;
}

// Mono IMA ADPCM with a block the decoder can take.
bool CheckImaFormat(const WaveFormat& f, std::string* error) {
  if (f.format_tag != 0x11) {
    return Fail(error, "format tag 0x%04lX is not IMA ADPCM (0x0011)", f.format_tag);
  }
  if (f.channels != 1) return Fail(error, "%lu channels: only mono is supported", f.channels);
  if (f.block_align < kImaMinBlockBytes) {
    return Fail(error,
                "block align %lu: a block needs its 4-byte header and at least one code byte",
                f.block_align);
  }
  if (f.bits_per_sample != 4) {
    return Fail(error, "%lu bits per sample: IMA ADPCM blocks have 4", f.bits_per_sample);
  }
  if (f.sample_rate == 0) return Fail(error, "sample rate 0");
  // The declared samples per block must match the block align. For example, a 256-byte block holds
  // 1+2*252=505 samples.
  if (f.has_samples_per_block && f.samples_per_block != ImaSamplesPerBlock(f.block_align)) {
    return Fail(error, "%lu samples per block: blocks of block align %lu hold %lu",
                f.samples_per_block, f.block_align, ImaSamplesPerBlock(f.block_align));
  }
  return true;
}

bool SetData(size_t offset, size_t size, AdpcmSource* src, std::string* error) {
  // Needs block_bytes set first, because it divides by it. For example, 1030 data bytes in
  // 256-byte blocks give 4 blocks and 6 trailing bytes.
  src->data_offset = offset;
  src->block_count = size / src->block_bytes;
  src->trailing_bytes = size % src->block_bytes;
  if (src->block_count == 0) return Fail(error, "no complete %lu-byte block", src->block_bytes);
  // The output's 32-bit sizes bound the length.
  if (src->block_count > (0xFFFFFFFFull - 36) / (2 * ImaSamplesPerBlock(src->block_bytes))) {
    // Each sample decodes to 2 bytes, so the block limit is the 32-bit room divided by one block's
    // decoded size.
    return Fail(error, "%lu blocks decode to more than a WAV file can hold", src->block_count);
  }
  return true;
}

// What a file plainly is when its first bytes say so; null when they do not.
const char* KnownOtherFormat(const uint8_t* p, size_t size) {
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
    // The size test keeps the comparison inside a short file.
    if (size >= f.length && std::memcmp(p, f.magic, f.length) == 0) return f.what;
  }
  return nullptr;
}

// Raw input has no format of its own; every camera block starts with a step index of 0..88
// (its high byte the reserved zero), which other data seldom does.
bool CheckRawHeaders(const uint8_t* p, const AdpcmSource& src, std::string* error) {
  for (size_t b = 0; b < src.block_count; ++b) {
    // Bytes 2 and 3 of each block are read as a little-endian index, so a nonzero high byte also
    // pushes it above the limit.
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

}  // namespace

// *src is reset first, so a failure leaves the raw defaults plus whatever was set before the
// failing step.
bool ParseAdpcmSource(std::span<const uint8_t> file, AdpcmSource* src, std::string* error) {
  *src = AdpcmSource{};
  const uint8_t* p = file.data();
  const size_t size = file.size();
  if (size < 4 || std::memcmp(p, "RIFF", 4) != 0) {
    if (const char* what = KnownOtherFormat(p, size)) return Fail(error, what);
    // Raw input keeps the default 11025 Hz and 256-byte blocks. A file smaller than one block
    // fails in SetData with no complete block.
    return SetData(0, size, src, error) && CheckRawHeaders(p, *src, error);
  }
  src->wav = true;
  WaveLayout layout;
  if (!ParseWaveFile(file, CheckImaFormat, &layout, error)) return false;
  src->sample_rate = layout.format.sample_rate;
  // The block align must be stored before SetData, which divides by it; CheckImaFormat has already
  // ensured it is at least 5.
  src->block_bytes = layout.format.block_align;
  src->missing_bytes = layout.missing_bytes;
  return SetData(layout.data_offset, layout.data_bytes, src, error);
}

void DecodeAdpcmBlock(const uint8_t* block, size_t block_bytes, uint8_t* pcm) {
  constexpr size_t kCodeBytes = kImaBlockBytes - kImaBlockHeaderBytes;  // 252 per window
  uint8_t window[kImaBlockBytes];
  uint8_t decoded[kImaDecodedBytes];
  std::memcpy(window, block, kImaBlockHeaderBytes);
  size_t pos = kImaBlockHeaderBytes;
  bool first = true;
  // `first` makes a block with no more code bytes than one window run exactly once. For example, a
  // 600-byte block gives windows of 252, 252 and 92 codes. That makes 1010+1008+368 bytes, or 1193
  // samples, which equals ImaSamplesPerBlock(600).
  while (first || pos < block_bytes) {
    const size_t codes = std::min(kCodeBytes, block_bytes - pos);
    std::memcpy(window + kImaBlockHeaderBytes, block + pos, codes);
    // The zero padding only fills the decoder's input; the samples it produces lie beyond `bytes`
    // and are not copied.
    std::memset(window + kImaBlockHeaderBytes + codes, 0, kCodeBytes - codes);
    ImaDecodeState s{};
    s.source = window;
    s.output_length = kImaDecodedBytes;
    s.destination = decoded;
    DecodeImaBlock(&s);
    // The first window gives the header's sample too; later ones repeat the previous sample.
    const size_t skip = first ? 0 : 2;
    // Each code byte holds two codes, giving two 16-bit samples, or 4 bytes.
    const size_t bytes = (first ? 2 : 0) + 4 * codes;
    std::memcpy(pcm, decoded + skip, bytes);
    pcm += bytes;
    pos += codes;
    first = false;
    // The predictor and step index the decoder ended with become the next window's header, so its
    // first decoded sample repeats this window's last one, which is why 2 bytes are skipped.
    WriteLe16(window, static_cast<uint16_t>(s.predictor));
    WriteLe16(window + 2, static_cast<uint16_t>(s.step_index));
  }
}

}  // namespace ovix
