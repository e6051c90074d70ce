/*
 * Assembles a frame in one receive buffer across repeated reads. FrameReadSize says how much to
 * read next, and FrameAfterRead classifies the buffer after each read, latching the payload length
 * once the header is whole. The caller keeps fill and expected between calls, and FirstFreeBuffer
 * picks a buffer marked free.
 */
#include "link/frame_assembler.h"

#include "state/free_mark.h"

namespace ovix {

uint32_t FrameReadSize(uint32_t fill, uint32_t expected) {
  if (fill < kFrameHeaderSize) return kFrameHeaderSize - fill;
  // The sum is 64-bit so a huge expected cannot wrap; e.g. fill 90 with expected 100 asks for 40 +
  // 100 - 90 = 50 bytes.
  const uint64_t end = static_cast<uint64_t>(kFrameHeaderSize) + expected;
  if (end > kFrameBufferSize || fill >= end) return 0;
  return static_cast<uint32_t>(end - fill);
}

FrameStep FrameAfterRead(const uint8_t* buffer, uint32_t fill, uint32_t& expected) {
  if (fill < kFrameHeaderSize) return FrameStep::kNeedMore;
  // The header is parsed only at exactly 40 bytes, which holds because reads ask for no more than
  // the header's remainder.
  if (fill == kFrameHeaderSize) {
    const StreamFrameHeader header(buffer);
    if (!header.MarkerOk()) return FrameStep::kBadMarker;
    const uint32_t payload = header.PayloadLength();
    if (payload > kFramePayloadCapacity) return FrameStep::kOversize;
    expected = payload;
  }
  const uint64_t end = static_cast<uint64_t>(kFrameHeaderSize) + expected;
  if (fill == end) return FrameStep::kComplete;
  // Reads never ask past the frame's end, so more than that means the state was not ours.
  if (fill > end) return FrameStep::kOversize;
  return FrameStep::kNeedMore;
}

int FirstFreeBuffer(uint8_t (&buffers)[kFrameBufferCount][kFrameBufferSize]) {
  for (int i = 0; i < kFrameBufferCount; ++i) {
    if (IsFree(buffers[i])) return i;
  }
  return -1;
}

}  // namespace ovix
