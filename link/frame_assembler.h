#pragma once
// Cutting the camera's byte stream into frames, in place, in the ten receive buffers. A frame is a
// 40-byte StreamFrameHeader and then the payload. The header is
// read first and then exactly the payload, so a read never takes bytes of the next frame.
#include <cstdint>

#include "state/viewer_state.h"

namespace ovix {

enum class FrameStep {
  kNeedMore,   // keep reading into the same buffer
  kComplete,   // fill == 40 + payload: the frame can be queued
  kBadMarker,  // the header's marker is not '*': the stream is out of step
  kOversize,   // the header announces more payload than a buffer holds
};

// Bytes the next read into the buffer being filled asks for: the rest of the header while it is
// incomplete, then exactly the rest of the payload. Never more than the buffer has left.
uint32_t FrameReadSize(uint32_t fill, uint32_t expected);

// Looks at the buffer after a read brought fill bytes in. When the header has just become
// complete, checks the marker and sets expected to the payload length.
FrameStep FrameAfterRead(const uint8_t* buffer, uint32_t fill, uint32_t& expected);

// Index of the first free buffer (first four bytes "FREE"), or -1 when all are busy.
int FirstFreeBuffer(uint8_t (&buffers)[kFrameBufferCount][kFrameBufferSize]);

}  // namespace ovix
