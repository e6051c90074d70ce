#include "state/stream_frame_header.h"

#include <gtest/gtest.h>

#include <array>

namespace ovix {
namespace {

// The camera's frame written byte by byte at the positions the camera uses; every other reader
// and writer goes through the accessors, so this is where those positions are pinned.
std::array<uint8_t, 300> HandMadeFrame() {
  std::array<uint8_t, 300> f{};
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(0xA0 ^ i);
  f[2] = 0x11, f[3] = 0x22, f[4] = 0x33, f[5] = 0x44;      // JPEG length
  f[20] = '*';                                             // marker
  f[22] = 0x78, f[23] = 0x56, f[24] = 0x02, f[25] = 0x00;  // payload length 0x25678
  f[26] = 0x80, f[27] = 0x02;                              // width 640
  f[28] = 0xF0, f[29] = 0x00;                              // height 240
  f[30] = 0x04, f[31] = 0x03, f[32] = 0x02, f[33] = 0x01;  // info
  f[44] = 0x01, f[45] = 0xB1;                              // overlay present
  f[60] = 0x5A;                                            // overlay starts at 60
  f[244] = 8;                                              // picture format
  f[248] = 0x34, f[249] = 0x12;                            // stream number
  f[250] = 1;                                              // motion
  f[251] = 9;                                              // users online
  return f;
}

TEST(StreamFrameHeader, ReadsEachFieldAtItsPlace) {
  const auto f = HandMadeFrame();
  const StreamFrameHeader h(f.data());
  EXPECT_EQ(h.JpegLength(), 0x44332211u);
  EXPECT_TRUE(h.MarkerOk());
  EXPECT_EQ(h.PayloadLength(), 0x25678u);
  EXPECT_EQ(h.Width(), 640);
  EXPECT_EQ(h.Height(), 240);
  EXPECT_EQ(h.Info(), 0x01020304u);
  EXPECT_TRUE(h.HasOverlay());
  EXPECT_EQ(h.Overlay(), f.data() + 60);
  EXPECT_EQ(h.Payload(), f.data() + 40);
  EXPECT_EQ(h.PictureFormat(), 8);
  EXPECT_EQ(h.StreamNumber(), 0x1234);
  EXPECT_EQ(h.MotionMark(), 1);
  EXPECT_EQ(h.UsersOnline(), 9);
}

TEST(StreamFrameHeader, OverlayNeedsBothMarkBytesAndMarkerOnlyTheStar) {
  auto f = HandMadeFrame();
  f[45] = 0xB2;
  EXPECT_FALSE(StreamFrameHeader(f.data()).HasOverlay());
  f[45] = 0xB1, f[44] = 0x00;
  EXPECT_FALSE(StreamFrameHeader(f.data()).HasOverlay());
  f[20] = '#';
  EXPECT_FALSE(StreamFrameHeader(f.data()).MarkerOk());
}

// What the writer puts in is what the hand-made frame holds, and nothing else changes. The
// overlay block's last 16 bytes are where the format, stream number, motion mark and users sit,
// so the block goes in first and the fields over it.
TEST(StreamFrameHeader, WriterPutsEachFieldAtItsPlaceAndTouchesNothingElse) {
  const auto want = HandMadeFrame();
  auto f = want;
  for (size_t at :
       {2, 3, 4, 5, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 244, 248, 249, 250, 251}) {
    f[at] = 0;
  }
  std::array<uint8_t, 192> overlay{};
  for (size_t i = 0; i < 176; ++i) overlay[i] = want[60 + i];
  for (size_t i = 60; i < 252; ++i) f[i] = 0;
  const StreamFrameWriter w(f.data());
  w.SetJpegLength(0x44332211u);
  w.SetMarker('*');
  w.SetPayloadLength(0x25678u);
  w.SetSize(640, 240);
  w.SetInfo(0x01020304u);
  w.SetOverlay(overlay.data());
  w.SetPictureFormat(8);
  w.SetStreamNumber(0x1234);
  w.SetMotionMark(1);
  w.SetUsersOnline(9);
  for (size_t i = 0; i < f.size(); ++i) {
    const bool unnamed_tail = (i >= 236 && i < 244) || (i >= 245 && i < 248);
    EXPECT_EQ(f[i], unnamed_tail ? 0 : want[i]) << "byte " << i;
  }
}

}  // namespace
}  // namespace ovix
