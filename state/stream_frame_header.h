#pragma once
// The camera's stream frame: a 40-byte header, then the JPEG payload, inside which the camera
// keeps a few fields of its own at fixed frame offsets (the overlay block in the segment that
// follows SOI, the picture format, the stream number, the motion mark, the users online).
// Every reader and writer of a frame goes through this type, so no offset is typed twice.
//
// Reads are single-byte relaxed atomic loads: the window thread looks at current_frame while
// the receiver may already be refilling that buffer, where a stale value is harmless and a torn
// read of a byte cannot happen. The frame must span at least kFixedFieldsEnd bytes for the
// payload fields (every receive buffer does).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "media/byte_order.h"

namespace ovix {

template <typename Byte>
class BasicStreamFrameHeader {
  static constexpr bool kWritable = !std::is_const_v<Byte>;

 public:
  // Header fields.
  static constexpr size_t kSize = 40;
  static constexpr size_t kJpegLengthOffset = 2;
  static constexpr size_t kMarkerOffset = 20;
  static constexpr size_t kPayloadLengthOffset = 22;
  static constexpr size_t kWidthOffset = 26;
  static constexpr size_t kHeightOffset = 28;
  static constexpr size_t kInfoOffset = 30;
  static constexpr uint8_t kMarker = '*';
  // Fields inside the payload, counted from the start of the frame.
  static constexpr size_t kOverlayMarkOffset = 44;
  static constexpr size_t kOverlayOffset = 60;
  static constexpr size_t kOverlaySize = 192;
  static constexpr size_t kFormatOffset = 244;
  static constexpr size_t kStreamNumberOffset = 248;
  static constexpr size_t kMotionOffset = 250;
  static constexpr size_t kUsersOnlineOffset = 251;
  static constexpr size_t kFixedFieldsEnd = 252;
  // The segment after SOI that carries the overlay has length 433, read as the bytes 01 B1.
  static constexpr uint8_t kOverlayMark[2] = {0x01, 0xB1};

  explicit BasicStreamFrameHeader(Byte* frame) : f_(frame) {}

  Byte* frame() const { return f_; }
  Byte* Payload() const { return f_ + kSize; }

  uint8_t Marker() const { return Load(kMarkerOffset); }
  bool MarkerOk() const { return Marker() == kMarker; }
  // Bytes that follow the header.
  uint32_t PayloadLength() const { return Load32(kPayloadLengthOffset); }
  // Length of the JPEG image as the camera gives it (kept for the "(org)" snapshot).
  uint32_t JpegLength() const { return Load32(kJpegLengthOffset); }
  uint16_t Width() const { return Load16(kWidthOffset); }
  uint16_t Height() const { return Load16(kHeightOffset); }
  // Kept with the decoded picture, not otherwise interpreted.
  uint32_t Info() const { return Load32(kInfoOffset); }

  bool HasOverlay() const {
    return Load(kOverlayMarkOffset) == kOverlayMark[0] &&
           Load(kOverlayMarkOffset + 1) == kOverlayMark[1];
  }
  Byte* Overlay() const { return f_ + kOverlayOffset; }
  uint8_t PictureFormat() const { return Load(kFormatOffset); }
  uint16_t StreamNumber() const { return Load16(kStreamNumberOffset); }
  uint8_t MotionMark() const { return Load(kMotionOffset); }
  uint8_t UsersOnline() const { return Load(kUsersOnlineOffset); }

  void SetMarker(uint8_t v) const requires kWritable { f_[kMarkerOffset] = v; }
  void SetPayloadLength(uint32_t v) const requires kWritable {
    WriteLe32(f_ + kPayloadLengthOffset, v);
  }
  void SetJpegLength(uint32_t v) const requires kWritable { WriteLe32(f_ + kJpegLengthOffset, v); }
  void SetSize(uint16_t width, uint16_t height) const requires kWritable {
    WriteLe16(f_ + kWidthOffset, width);
    WriteLe16(f_ + kHeightOffset, height);
  }
  void SetInfo(uint32_t v) const requires kWritable { WriteLe32(f_ + kInfoOffset, v); }
  void SetPictureFormat(uint8_t v) const requires kWritable { f_[kFormatOffset] = v; }
  void SetStreamNumber(uint16_t v) const requires kWritable {
    WriteLe16(f_ + kStreamNumberOffset, v);
  }
  void SetMotionMark(uint8_t v) const requires kWritable { f_[kMotionOffset] = v; }
  void SetUsersOnline(uint8_t v) const requires kWritable { f_[kUsersOnlineOffset] = v; }
  // Copies kOverlaySize bytes in. The block's last 16 bytes are where the format, stream number,
  // motion mark and users sit, so it goes in before those are set.
  void SetOverlay(const uint8_t* block) const requires kWritable {
    std::memcpy(f_ + kOverlayOffset, block, kOverlaySize);
  }

 private:
  uint8_t Load(size_t at) const { return __atomic_load_n(f_ + at, __ATOMIC_RELAXED); }
  uint16_t Load16(size_t at) const { return static_cast<uint16_t>(Load(at) | (Load(at + 1) << 8)); }
  uint32_t Load32(size_t at) const {
    return static_cast<uint32_t>(Load16(at)) | (static_cast<uint32_t>(Load16(at + 2)) << 16);
  }

  Byte* f_;
};

// Reading a received frame.
using StreamFrameHeader = BasicStreamFrameHeader<const uint8_t>;
// Building one (the simulated camera, tests).
using StreamFrameWriter = BasicStreamFrameHeader<uint8_t>;

}  // namespace ovix
