// The header walk: marker segments up to the start of the entropy-coded data.
#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_state.h"

namespace ovix {
namespace {

uint32_t ReadBigEndian16(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 8) | static_cast<uint32_t>(p[1]);
}

int Fail(JpegDecoder& decoder, JpegStatus status) {
  decoder.report.status = status;
  return -1;
}

}  // namespace

// Every read stays inside [data, data + count): a segment whose length runs past the data is a
// broken picture and fails like the other header errors.
int ParseJpegHeaders(JpegDecoder& decoder, const uint8_t* data, uint32_t count,
                     JpegHeaderInfo* info) {
  decoder.report.status = JpegStatus::kOk;
  if (data == nullptr || info == nullptr) return Fail(decoder, JpegStatus::kNoMarker);
  info->flags = 0;
  bool have_frame = false;
  const uint64_t n = count;
  uint64_t p = 0;
  for (;;) {
    // The next marker: its 0xFF, the code, and two more bytes must lie inside the data.
    for (;;) {
      if (p + 4 > n) return Fail(decoder, JpegStatus::kNoMarker);
      if (data[p] == 0xFF) break;
      ++p;
    }
    const uint8_t m = data[p + 1];
    if (m == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    if (m == 0xD8) {  // SOI
      p += 2;
      continue;
    }
    const uint32_t length = ReadBigEndian16(data + p + 2);
    const uint64_t next = p + 2 + length;
    if (next > n) return Fail(decoder, JpegStatus::kTruncatedSegment);
    switch (m) {
      case 0xDB:  // DQT
        if (length == 67) {
          const uint8_t table = data[p + 4];
          if (table > 1) return Fail(decoder, JpegStatus::kBadQuantTable);
          jpeg::StoreQuantTable(decoder, table, data + p + 5);
        } else if (length == 132) {
          jpeg::StoreQuantTable(decoder, 0, data + p + 5);
          jpeg::StoreQuantTable(decoder, 1, data + p + 70);
        } else {
          return Fail(decoder, JpegStatus::kBadQuantTable);
        }
        break;
      case 0xC0: {  // SOF0
        // The fields read lie up to p + 17, inside the segment of a well-formed frame header.
        if (p + 18 > n) return Fail(decoder, JpegStatus::kTruncatedSegment);
        info->height = static_cast<uint16_t>(ReadBigEndian16(data + p + 5));
        info->width = static_cast<uint16_t>(ReadBigEndian16(data + p + 7));
        const uint8_t luma = data[p + 11];
        if (luma == 0x22) {
          info->flags = static_cast<uint16_t>(info->flags | kJpegFlagLayout420);
        } else if (luma == 0x21) {
          info->flags = static_cast<uint16_t>(info->flags & ~kJpegFlagLayout420);
        } else {
          return Fail(decoder, JpegStatus::kUnsupportedSampling);
        }
        if (data[p + 14] != 0x11 || data[p + 17] != 0x11) {
          return Fail(decoder, JpegStatus::kUnsupportedSampling);
        }
        have_frame = true;
        break;
      }
      case 0xDD:  // DRI
        // The camera never sends restart intervals and the bit reader does not know RST
        // markers, so a picture with them would decode into garbage after the first one.
        // An interval of 0 means none and is accepted; the layout bit stays as SOF0 set it.
        if (p + 6 > n) return Fail(decoder, JpegStatus::kTruncatedSegment);
        if (ReadBigEndian16(data + p + 4) != 0) return Fail(decoder, JpegStatus::kRestartInterval);
        break;
      case 0xDA:  // SOS
        if (!have_frame) return Fail(decoder, JpegStatus::kScanBeforeFrame);
        info->scan_start = data + next;
        info->scan_length = static_cast<uint32_t>(n - next);
        return 0;
      default:  // APPn, COM, DHT (the fixed tables are used), other SOFn, ...: skipped
        break;
    }
    p = next;
  }
}

}  // namespace ovix
