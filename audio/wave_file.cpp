/*
 * Locates the format and sample bytes of a RIFF WAVE file, and builds the header of a mono 16-bit
 * PCM one. ParseWaveFile checks the RIFF and WAVE tags, then steps chunk by chunk from offset 12.
 * It hands each fmt chunk's body to ReadFormat and then to the caller's check, and stops at the
 * first data chunk. Fail gives every refusal one path: it fills the optional error text and
 * returns false.
 */
#include "audio/wave_file.h"

#include <cstring>

#include "media/byte_order.h"

namespace ovix {

namespace {

bool Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

bool ReadFormat(const uint8_t* p, size_t size, WaveFormat* format, std::string* error) {
  if (size < 16) return Fail(error, "fmt chunk of " + std::to_string(size) + " bytes is too short");
  format->format_tag = ReadLe16(p);
  format->channels = ReadLe16(p + 2);
  format->sample_rate = ReadLe32(p + 4);
  format->block_align = ReadLe16(p + 12);
  format->bits_per_sample = ReadLe16(p + 14);
  // The extra-data size word at 16 must be at least 2 and the chunk must hold 20 bytes, so the
  // word read at 18 lies inside the chunk; an 18-byte chunk gives no samples per block.
  format->has_samples_per_block = size >= 20 && ReadLe16(p + 16) >= 2;
  format->samples_per_block = format->has_samples_per_block ? ReadLe16(p + 18) : 0;
  return true;
}

}  // namespace

bool ParseWaveFile(std::span<const uint8_t> file, WaveFormatCheck check, WaveLayout* layout,
                   std::string* error) {
  *layout = WaveLayout{};
  const uint8_t* p = file.data();
  const size_t size = file.size();
  if (size < 4 || std::memcmp(p, "RIFF", 4) != 0) return Fail(error, "not a RIFF WAVE file");
  if (size < 12 || std::memcmp(p + 8, "WAVE", 4) != 0) {
    return Fail(error, "RIFF file but not WAVE");
  }
  bool have_format = false;
  size_t pos = 12;
  // pos never passes size, since each step adds at most what is available, so this difference
  // cannot wrap.
  while (size - pos >= 8) {
    const uint8_t* id = p + pos;
    const uint64_t length = ReadLe32(p + pos + 4);
    const size_t body = pos + 8;
    const size_t available = size - body;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (length > available) return Fail(error, "fmt chunk is cut short");
      // A later fmt chunk overwrites layout->format and is checked again.
      if (!ReadFormat(p + body, static_cast<size_t>(length), &layout->format, error) ||
          !check(layout->format, error)) {
        return false;
      }
      have_format = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (!have_format) return Fail(error, "data chunk comes before the fmt chunk");
      layout->data_offset = body;
      layout->data_bytes = static_cast<size_t>(length);
      // Example: a 1000-byte file whose data body starts at 44 and claims 2000 bytes gives
      // data_bytes 956 and missing_bytes 1044.
      if (length > available) {
        layout->data_bytes = available;
        layout->missing_bytes = static_cast<size_t>(length - available);
      }
      return true;
    }
    // A 5-byte chunk is followed by a pad byte, so 6 are skipped; the 64-bit length keeps this sum
    // from wrapping.
    const uint64_t skip = length + (length & 1);
    if (skip > available) break;
    pos = body + static_cast<size_t>(skip);
  }
  return Fail(error, have_format ? "no data chunk" : "no fmt chunk");
}

std::array<uint8_t, kPcmWavHeaderBytes> PcmWavHeader(uint32_t sample_rate, uint32_t data_bytes) {
  std::array<uint8_t, kPcmWavHeaderBytes> h{};
  uint8_t* p = h.data();
  std::memcpy(p, "RIFF", 4);
  // The RIFF size counts everything after its own 8 bytes, hence 36 + data_bytes; the byte rate
  // below is two bytes per mono sample, so 8000 Hz gives 16000.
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

}  // namespace ovix
