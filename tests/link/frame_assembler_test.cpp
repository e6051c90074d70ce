/*
 * Checks the frame assembler's two steps. FrameReadSize says how many bytes the next read may
 * take. FrameAfterRead inspects the filled buffer and reports a complete frame, a need for more,
 * or a broken stream. A frame is a header of kFrameHeaderSize bytes, which the read sizes below
 * put at 40, carrying a marker and the payload length, followed by that payload. Feed runs the two
 * steps in a loop over a stream cut into network segments, so the same bytes can be split at any
 * point.
 */
#include "link/frame_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "media/byte_order.h"
#include "state/free_mark.h"

namespace ovix {
namespace {

using Bytes = std::vector<uint8_t>;

// Each byte is the seed plus i times 7, wrapping at 256, so a misplaced byte shows; the header
// fields are then written over this pattern.
Bytes MakeFrame(uint32_t payload, uint8_t marker = '*', uint8_t seed = 1) {
  Bytes f(kFrameHeaderSize + payload);
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(seed + i * 7);
  StreamFrameWriter(f.data()).SetMarker(marker);
  StreamFrameWriter(f.data()).SetPayloadLength(payload);
  return f;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Outcome {
  std::vector<Bytes> frames;
  std::vector<uint32_t> asks;             // read sizes asked for, in order
  FrameStep stop = FrameStep::kNeedMore;  // kBadMarker / kOversize when the stream broke
  size_t consumed = 0;                    // stream bytes taken before the end or the break
};

// Drives the assembler as the receiver does: each read asks FrameReadSize bytes and gets at most
// what is left of the current network segment (the last segment extends to the end).
Outcome Feed(const Bytes& stream, std::vector<size_t> segments) {
  Outcome out;
  auto buffer = std::make_unique<uint8_t[]>(kFrameBufferSize);
  uint32_t fill = 0, expected = 0;
  size_t seg = 0;
  // With no segments the whole stream is one segment.
  size_t seg_left = segments.empty() ? stream.size() : segments[0];
  while (out.consumed < stream.size()) {
    const uint32_t ask = FrameReadSize(fill, expected);
    out.asks.push_back(ask);
    if (seg_left == 0) {
      ++seg;
      // Past the listed segments, all that is left of the stream forms the last segment.
      seg_left = seg < segments.size() ? segments[seg] : stream.size() - out.consumed;
    }
    const size_t n = std::min<size_t>({ask, seg_left, stream.size() - out.consumed});
    std::copy_n(stream.begin() + out.consumed, n, buffer.get() + fill);
    fill += static_cast<uint32_t>(n);
    out.consumed += n;
    seg_left -= n;
    const FrameStep step = FrameAfterRead(buffer.get(), fill, expected);
    if (step == FrameStep::kComplete) {
      out.frames.emplace_back(buffer.get(), buffer.get() + fill);
      // Both are reset so the next ask is for a fresh header; the frame was copied out first
      // because the buffer is reused.
      fill = expected = 0;
    } else if (step != FrameStep::kNeedMore) {
      out.stop = step;
      break;
    }
  }
  return out;
}

TEST(FrameAssembler, HeaderSplitOverReadsIsReadFirstThenExactlyThePayload) {
  const Bytes frame = MakeFrame(100);
  // Trace: ask 40 gets 3, ask 37 gets 10, and ask 27 gets 27, completing the header with length
  // 100. Ask 100 gets the 50-byte segment, and ask 50 ends the frame at 140 bytes.
  const Outcome o = Feed(frame, {3, 10, 27, 50, 50});
  ASSERT_EQ(o.frames.size(), 1u);
  EXPECT_EQ(o.frames[0], frame);
  EXPECT_EQ(o.asks, (std::vector<uint32_t>{40, 37, 27, 100, 50}));
}

TEST(FrameAssembler, StreamsCutIntoTheSameFramesWhateverTheSegments) {
  // Short frames back to back, a header-only frame among them, and a buffer filled exactly.
  const Bytes stream = Concat({MakeFrame(10, '*', 1), MakeFrame(0, '*', 2), MakeFrame(500, '*', 3),
                               MakeFrame(kFramePayloadCapacity, '*', 4), MakeFrame(1, '*', 5)});
  const std::vector<std::vector<size_t>> splits = {
      {stream.size()}, {1}, {39, 1, 1}, {40, 50, 500, 7}, {1023, 1025}, {3, 5, 8, 13, 21, 34}};
  for (const auto& split : splits) {
    const Outcome o = Feed(stream, split);
    EXPECT_EQ(o.stop, FrameStep::kNeedMore);
    ASSERT_EQ(o.frames.size(), 5u) << "first segment " << split[0];
    EXPECT_EQ(o.frames[0], MakeFrame(10, '*', 1));
    EXPECT_EQ(o.frames[1], MakeFrame(0, '*', 2));
    EXPECT_EQ(o.frames[2], MakeFrame(500, '*', 3));
    // A payload of kFramePayloadCapacity fills the buffer exactly, header included.
    EXPECT_EQ(o.frames[3].size(), kFrameBufferSize);
    EXPECT_EQ(o.frames[4], MakeFrame(1, '*', 5));
  }
}

TEST(FrameAssembler, BrokenStreamsStopAtTheHeaderBeforeAnyPayloadIsRead) {
  struct Case {
    const char* name;
    Bytes second;
    FrameStep want;
  } cases[] = {
      {"bad marker", MakeFrame(30, '#'), FrameStep::kBadMarker},
      {"one byte too long", MakeFrame(0), FrameStep::kOversize},
      {"length far too long", MakeFrame(0), FrameStep::kOversize},
  };
  // The lengths are overwritten after MakeFrame sized the frame, so these headers claim payloads
  // that are not there.
  StreamFrameWriter(cases[1].second.data()).SetPayloadLength(kFramePayloadCapacity + 1);
  StreamFrameWriter(cases[2].second.data()).SetPayloadLength(0xFFFFFFFFu);
  for (const auto& c : cases) {
    const Bytes first = MakeFrame(20);
    Bytes stream = Concat({first, c.second, Bytes(64, 0xAB)});
    const Outcome o = Feed(stream, {7});
    EXPECT_EQ(o.stop, c.want) << c.name;
    ASSERT_EQ(o.frames.size(), 1u) << c.name;
    // The second frame's header is read in full and the stream stops there: none of its payload or
    // the trailing bytes is taken.
    EXPECT_EQ(o.consumed, first.size() + kFrameHeaderSize) << c.name;
  }
}

TEST(FrameAssembler, ReadSizeNeverReachesPastTheFrameOrTheBuffer) {
  struct Case {
    // Example: fill 90 with length 100 means the frame ends at 40 + 100 = 140, so 50 bytes remain.
    // The size is 0 once the frame is complete, for a header-only frame, or when the length
    // exceeds kFramePayloadCapacity.
    uint32_t fill, expected, want;
  } cases[] = {
      {0, 0, 40},
      {1, 0, 39},
      {39, 0, 1},
      {40, 100, 100},
      {90, 100, 50},
      {140, 100, 0},
      {40, 0, 0},
      {40, kFramePayloadCapacity, kFramePayloadCapacity},
      {40, kFramePayloadCapacity + 1, 0},
      {40, 0xFFFFFFFFu, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FrameReadSize(c.fill, c.expected), c.want) << c.fill << " " << c.expected;
  }
}

TEST(FrameAssembler, FirstFreeBufferInIndexOrder) {
  static uint8_t buffers[kFrameBufferCount][kFrameBufferSize];
  for (auto& b : buffers) MarkBusy(b);
  EXPECT_EQ(FirstFreeBuffer(buffers), -1);
  MarkFree(buffers[7]);
  EXPECT_EQ(FirstFreeBuffer(buffers), 7);
  MarkFree(buffers[2]);
  EXPECT_EQ(FirstFreeBuffer(buffers), 2);
  // Overwriting the first four bytes removes the free mark, so buffer 7 is again the first free
  // one.
  std::memcpy(buffers[2], "FREx", 4);
  EXPECT_EQ(FirstFreeBuffer(buffers), 7);
}

}  // namespace
}  // namespace ovix
