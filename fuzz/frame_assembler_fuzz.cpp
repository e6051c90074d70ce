// Feeds arbitrary byte streams, cut into reads at fuzzer-chosen points, through the frame cutting
// the stream receiver does, into real receive buffers, with a decoder that gives buffers back at
// fuzzer-chosen moments. Every queued frame must be exactly the frame a plain parse of the stream
// finds, in order, and no read may reach past a buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "link/frame_assembler.h"
#include "media/byte_order.h"
#include "state/free_mark.h"

namespace {

using namespace ovix;

uint8_t g_buffers[kFrameBufferCount][kFrameBufferSize];

struct Span {
  size_t offset;
  size_t length;
};

// The frames of the stream cut by hand. A broken header (wrong marker, payload too long) ends a
// connection after its 40 bytes; the next connection's bytes follow right behind it. A frame
// whose header begins with "FREE" is never queued.
std::vector<Span> ReferenceFrames(const std::vector<uint8_t>& s) {
  std::vector<Span> frames;
  size_t pos = 0;
  while (s.size() - pos >= kFrameHeaderSize) {
    const uint8_t* h = s.data() + pos;
    const StreamFrameHeader header(h);
    const uint32_t payload = header.PayloadLength();
    if (!header.MarkerOk() || payload > kFramePayloadCapacity) {
      pos += kFrameHeaderSize;
      continue;
    }
    if (s.size() - pos - kFrameHeaderSize < payload) break;
    if (std::memcmp(h, "FREE", 4) != 0) frames.push_back({pos, kFrameHeaderSize + payload});
    pos += kFrameHeaderSize + payload;
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  std::vector<size_t> segments(fdp.ConsumeIntegralInRange<size_t>(0, 16));
  for (auto& s : segments) s = fdp.ConsumeIntegralInRange<size_t>(1, 4096);
  const uint64_t decoder_turns = fdp.ConsumeIntegral<uint64_t>();
  const std::vector<uint8_t> stream = fdp.ConsumeRemainingBytes<uint8_t>();
  const std::vector<Span> want = ReferenceFrames(stream);

  for (auto& b : g_buffers) MarkFree(b);
  std::deque<int> queued;
  size_t delivered = 0;
  auto decode_one = [&] {
    const int i = queued.front();
    queued.pop_front();
    if (delivered >= want.size()) __builtin_trap();
    const Span& w = want[delivered++];
    if (std::memcmp(g_buffers[i], stream.data() + w.offset, w.length) != 0) __builtin_trap();
    MarkFree(g_buffers[i]);
  };

  uint32_t fill = 0;
  uint32_t expected = 0;
  int buffer = -1;
  size_t pos = 0;
  size_t segment = 0;
  size_t segment_left = segments.empty() ? SIZE_MAX : segments[0];
  uint64_t reads = 0;
  while (pos < stream.size()) {
    if (fill == 0) {
      buffer = FirstFreeBuffer(g_buffers);
      if (buffer < 0) {
        // The receiver waits until the decoder gives a buffer back.
        if (queued.empty()) __builtin_trap();
        decode_one();
        continue;
      }
    }
    const uint32_t ask = FrameReadSize(fill, expected);
    if (ask == 0 || static_cast<uint64_t>(fill) + ask > kFrameBufferSize) __builtin_trap();
    if (segment_left == 0) segment_left = segments[++segment % segments.size()];
    const size_t n = std::min({static_cast<size_t>(ask), segment_left, stream.size() - pos});
    uint8_t* frame = g_buffers[buffer];
    std::memcpy(frame + fill, stream.data() + pos, n);
    fill += static_cast<uint32_t>(n);
    pos += n;
    segment_left -= n;
    switch (FrameAfterRead(frame, fill, expected)) {
      case FrameStep::kNeedMore:
        break;
      case FrameStep::kComplete:
        if (IsFree(frame)) {
          MarkFree(frame);
        } else {
          queued.push_back(buffer);
        }
        fill = expected = 0;
        break;
      case FrameStep::kBadMarker:
      case FrameStep::kOversize:
        MarkFree(frame);
        fill = expected = 0;
        break;
    }
    if (((decoder_turns >> (reads++ % 64)) & 1) != 0 && !queued.empty()) decode_one();
  }
  while (!queued.empty()) decode_one();
  if (delivered != want.size()) __builtin_trap();
  return 0;
}
