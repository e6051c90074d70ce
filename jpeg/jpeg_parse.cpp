// The header walk: marker segments up to the start of the entropy-coded data.
#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_markers.h"
#include "jpeg/jpeg_state.h"

namespace ovix {
namespace {

using jpeg::ReadBigEndian16;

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
  const jpeg::MarkerWalker walker(data, count);
  const uint64_t n = count;
  uint64_t p = 0;
  for (;;) {
    // The next marker: its 0xFF, the code, and two more bytes must lie inside the data.
    p = walker.FindMarker(p);
    if (p + 4 > n) return Fail(decoder, JpegStatus::kNoMarker);
    if (data[p + 1] == 0xD8) {  // SOI
      p += 2;
      continue;
    }
    jpeg::MarkerSegment segment;
    if (!walker.ReadSegment(p, &segment)) return Fail(decoder, JpegStatus::kTruncatedSegment);
    const uint8_t* s = segment.body;
    switch (segment.marker) {
      case 0xDB:  // DQT
        if (segment.length == 67) {
          const uint8_t table = s[0];
          if (table > 1) return Fail(decoder, JpegStatus::kBadQuantTable);
          jpeg::StoreQuantTable(decoder, table, s + 1);
        } else if (segment.length == 132) {
          jpeg::StoreQuantTable(decoder, 0, s + 1);
          jpeg::StoreQuantTable(decoder, 1, s + 66);
        } else {
          return Fail(decoder, JpegStatus::kBadQuantTable);
        }
        break;
      case 0xC0: {  // SOF0
        // The fields read lie up to p + 17, inside the segment of a well-formed frame header.
        if (p + 18 > n) return Fail(decoder, JpegStatus::kTruncatedSegment);
        info->height = static_cast<uint16_t>(ReadBigEndian16(s + 1));
        info->width = static_cast<uint16_t>(ReadBigEndian16(s + 3));
        const uint8_t luma = s[7];
        if (luma == 0x22) {
          info->flags = static_cast<uint16_t>(info->flags | kJpegFlagLayout420);
        } else if (luma == 0x21) {
          info->flags = static_cast<uint16_t>(info->flags & ~kJpegFlagLayout420);
        } else {
          return Fail(decoder, JpegStatus::kUnsupportedSampling);
        }
        if (s[10] != 0x11 || s[13] != 0x11) {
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
        if (ReadBigEndian16(s) != 0) return Fail(decoder, JpegStatus::kRestartInterval);
        break;
      case 0xDA:  // SOS
        if (!have_frame) return Fail(decoder, JpegStatus::kScanBeforeFrame);
        info->scan_start = data + segment.next;
        info->scan_length = static_cast<uint32_t>(n - segment.next);
        return 0;
      default:  // APPn, COM, DHT (the fixed tables are used), other SOFn, ...: skipped
        break;
    }
    p = segment.next;
  }
}

}  // namespace ovix
