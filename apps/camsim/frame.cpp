/*
 * Draws a moving test picture into three YUV planes, compresses it to a baseline JPEG with
 * libjpeg-turbo, and wraps it as a stream frame. The frame is the header, then SOI, then the APP4
 * info segment carrying the overlay and frame fields, then an optional COM padding segment, then
 * the JPEG minus its SOI. FrameBuilder::Init must succeed before Build; it sizes the planes and
 * the JPEG buffer and creates the encoder handle that the destructor frees. Build calls Render,
 * which overwrites the planes in place, then encodes, lowering quality until the payload fits one
 * receive buffer.
 */
#include "apps/camsim/frame.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

#include "apps/camsim/frame_stamp.h"
#include "media/byte_order.h"

namespace ovix::camsim {
namespace {

// 0..127..0 over 256 steps: soft moving bands.
struct Triangle {
  uint8_t v[256];
  Triangle() {
    // Values rise 0..127 over the first half and fall back to 0; for example v[200] = 55.
    for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>(i < 128 ? i : 255 - i);
  }
};
const Triangle kTriangle;

// Position that bounces between 0 and range.
int Bounce(uint64_t travel, int range) {
  if (range <= 0) return 0;
  // For range 10 the period is 20: travel 25 gives p 5, so 5; travel 13 gives p 13, so 20 - 13 =
  // 7.
  uint64_t period = 2 * static_cast<uint64_t>(range);
  int p = static_cast<int>(travel % period);
  return p <= range ? p : static_cast<int>(period) - p;
}

}  // namespace

OverlayBlock BuildOverlayBlock(const std::array<OverlayText, 4>& texts,
                               const std::array<CamsimRegion, 4>& regions) {
  OverlayBlock b{};
  for (int i = 0; i < 4; ++i) {
    // Record i: length, line, align, colour, then up to 30 text bytes, so 4 + 30 = 34. Longer
    // texts are cut, and unused bytes stay zero from b{}.
    uint8_t* t = &b[34 * i];
    size_t n = std::min(texts[i].text.size(), kOverlayTextBytes);
    t[0] = static_cast<uint8_t>(n);
    t[1] = texts[i].line;
    t[2] = texts[i].align;
    t[3] = texts[i].colour;
    std::memcpy(t + 4, texts[i].text.data(), n);
  }
  for (int i = 0; i < 4; ++i) {
    // Regions begin after the four text records (4 × 34 = 136). An absent region stays all zero,
    // so its first byte reads 0; coordinates are little-endian.
    uint8_t* r = &b[136 + 10 * i];
    if (!regions[i].present) continue;
    r[0] = 1;
    r[1] = regions[i].colour;
    WriteLe16(r + 2, regions[i].x1);
    WriteLe16(r + 4, regions[i].y1);
    WriteLe16(r + 6, regions[i].x2);
    WriteLe16(r + 8, regions[i].y2);
  }
  return b;
}

FrameBuilder::FrameBuilder() = default;

FrameBuilder::~FrameBuilder() {
  if (tj_) tjDestroy(static_cast<tjhandle>(tj_));
}

bool FrameBuilder::Init(int width, int height, int layout, int quality, size_t min_frame_bytes,
                        std::string* error) {
  if (width < 8 || height < 8 || width > 4096 || height > 4096) {
    *error = "picture size out of range 8..4096";
    return false;
  }
  if (layout != 420 && layout != 422) {
    *error = "layout must be 420 or 422";
    return false;
  }
  width_ = width;
  height_ = height;
  subsamp_ = layout == 420 ? TJSAMP_420 : TJSAMP_422;
  quality_ = last_quality_ = std::clamp(quality, 1, 100);
  min_frame_bytes_ = min_frame_bytes;
  for (int c = 0; c < 3; ++c) {
    plane_w_[c] = tjPlaneWidth(c, width_, subsamp_);
    plane_h_[c] = tjPlaneHeight(c, height_, subsamp_);
    // Chroma planes come out half width for both layouts and half height only for 4:2:0. Every
    // plane starts at mid grey.
    planes_[c].assign(static_cast<size_t>(plane_w_[c]) * plane_h_[c], 128);
  }
  // tjBufSize is the worst-case JPEG size, so compressing with TJFLAG_NOREALLOC can always write
  // into jpeg_ in place.
  jpeg_.resize(tjBufSize(width_, height_, subsamp_));
  tj_ = tjInitCompress();
  if (!tj_) {
    *error = "cannot start the JPEG encoder";
    return false;
  }
  return true;
}

void FrameBuilder::Render(const Scene& s) {
  // Bands drift at 100 px/s, a bright block bounces, a bar at the bottom fills once a second.
  // Pan and tilt move the view; the exposure target lifts or lowers every luma sample.
  // Another look tints the picture and starts its bands elsewhere.
  const int yw = plane_w_[0], yh = plane_h_[0];
  const uint32_t t = s.time_ms;
  // One pixel per 10 ms gives the 100 px/s drift. For look 1 the tints are 37 % 96 − 48 = −11 and
  // 59 % 96 − 48 = 11.
  const int ox = static_cast<int>(t / 10) + s.pan + s.look * 97;
  const int tint_u = s.look == 0 ? 0 : (s.look * 37) % 96 - 48;
  const int tint_v = s.look == 0 ? 0 : (s.look * 59) % 96 - 48;
  uint8_t* y_plane = planes_[0].data();
  for (int y = 0; y < yh; ++y) {
    // The double modulo wraps negative tilt: with yh 480 and y + tilt = −1 the row index is 479,
    // so shade = 24 + 63 = 87. The largest sum, 87 + 127, still fits a byte.
    int shade = 24 + ((((y + s.tilt) % yh) + yh) % yh) * 64 / yh;
    uint8_t* row = y_plane + static_cast<size_t>(y) * yw;
    for (int x = 0; x < yw; ++x) row[x] = static_cast<uint8_t>(shade + kTriangle.v[(x + ox) & 255]);
  }
  const int bw = std::max(4, width_ / 8), bh = std::max(4, height_ / 8);
  // Using width − bw and height − bh as the range keeps the block inside the picture. It moves 1
  // px per 5 ms across and 1 px per 7 ms down.
  const int bx = Bounce(t / 5, width_ - bw), by = Bounce(t / 7, height_ - bh);
  for (int y = by; y < by + bh && y < yh; ++y) {
    std::memset(y_plane + static_cast<size_t>(y) * yw + bx, 235, bw);
  }
  const int bar_h = std::max(2, height_ / 40);
  // At t % 1000 = 500 and width 640 the bar is 320 px wide.
  const int bar_w = static_cast<int>(static_cast<int64_t>(t % 1000) * width_ / 1000);
  for (int y = height_ - bar_h; y < height_; ++y) {
    std::memset(y_plane + static_cast<size_t>(y) * yw, 16, bar_w);
  }

  if (s.stamp >= 0) DrawStamp(static_cast<uint16_t>(s.stamp), yw, yh, y_plane, yw);

  if (s.brightness != 0) {
    // A lookup table clamps once per value instead of once per sample; with brightness +30, 240
    // becomes 255.
    std::array<uint8_t, 256> lift;
    for (int i = 0; i < 256; ++i)
      lift[i] = static_cast<uint8_t>(std::clamp(i + s.brightness, 0, 255));
    for (uint8_t& v : planes_[0]) v = lift[v];
  }

  const int cw = plane_w_[1], ch = plane_h_[1];
  // Subsampling factors: 2 and 2 for 4:2:0, 2 and 1 for 4:2:2.
  const int sx = yw / cw, sy = yh / ch;
  for (int y = 0; y < ch; ++y) {
    uint8_t* u = planes_[1].data() + static_cast<size_t>(y) * cw;
    uint8_t* v = planes_[2].data() + static_cast<size_t>(y) * cw;
    const uint8_t vrow = static_cast<uint8_t>(
        std::clamp(64 + kTriangle.v[((y * sy + s.tilt) / 2) & 255] + tint_v, 0, 255));
    for (int x = 0; x < cw; ++x) {
      u[x] = static_cast<uint8_t>(
          std::clamp(64 + kTriangle.v[((x * sx + s.pan) / 3) & 255] + tint_u, 0, 255));
      v[x] = vrow;
    }
  }
  for (int y = by / sy; y < (by + bh) / sy && y < ch; ++y) {
    std::memset(planes_[1].data() + static_cast<size_t>(y) * cw + bx / sx, 90, bw / sx);
    std::memset(planes_[2].data() + static_cast<size_t>(y) * cw + bx / sx, 200, bw / sx);
  }
  if (s.stamp >= 0) {  // grey under the number's cells, so that they read as black and white
    const StampBox box = StampPlace(yw, yh);
    // x1 reaches one chroma column past the stamp's last column, capped at the plane width.
    const int x0 = box.x / sx, x1 = std::min(cw, (box.x + kStampCells * box.cell) / sx + 1);
    for (int y = box.y / sy; y <= (box.y + box.cell) / sy && y < ch; ++y) {
      for (int c = 1; c <= 2; ++c) {
        std::memset(planes_[c].data() + static_cast<size_t>(y) * cw + x0, 128, x1 - x0);
      }
    }
  }
}

bool FrameBuilder::Build(const Scene& scene, const FrameInfo& info, std::vector<uint8_t>* frame) {
  Render(scene);
  const unsigned char* planes[3] = {planes_[0].data(), planes_[1].data(), planes_[2].data()};
  unsigned long jpeg_size = 0;
  int quality = quality_;
  // Quality steps down by 15 with a floor of 5, for example 75, 60, 45, 30, 15, 5. The loop also
  // ends at 5 even if the payload is still too big.
  for (;;) {
    unsigned char* out = jpeg_.data();
    jpeg_size = jpeg_.size();
    // No optimisation and no progressive flag: baseline with the standard Huffman tables.
    if (tjCompressFromYUVPlanes(static_cast<tjhandle>(tj_), planes, width_, nullptr, height_,
                                subsamp_, &out, &jpeg_size, quality, TJFLAG_NOREALLOC) != 0) {
      return false;
    }
    size_t payload = jpeg_size + 4 + kInfoSegmentLength;
    if (payload <= kMaxPayloadBytes || quality <= 5) break;
    quality = std::max(5, quality - 15);
  }
  last_quality_ = quality;
  // Build writes its own SOI and copies the JPEG from byte 2, so the encoder output must start
  // with SOI.
  if (jpeg_size < 4 || jpeg_[0] != 0xFF || jpeg_[1] != 0xD8) return false;

  size_t payload = 2 + 2 + kInfoSegmentLength + (jpeg_size - 2);
  size_t pad = 0;  // a COM segment so that even a tiny picture fills one 1024-byte first read
  // For example, a 300-byte JPEG gives a payload of 2 + 2 + 433 + 298 = 735, and 40 + 735 < 1024,
  // so pad is 249. The minimum of 4 holds the COM marker and length, and the cap keeps pad − 2
  // within 16 bits.
  if (kFrameHeaderBytes + payload < min_frame_bytes_) {
    pad = std::max<size_t>(4, min_frame_bytes_ - kFrameHeaderBytes - payload);
    pad = std::min<size_t>(pad, 0xFFFF + 2);
  }
  payload += pad;
  frame->assign(kFrameHeaderBytes + payload, 0);
  uint8_t* f = frame->data();

  const StreamFrameWriter header(f);
  // Bytes 0..1, 6..13 are not read by the viewer; the camera fills them with its own values.
  WriteLe16(f, kFrameHeaderBytes);
  WriteLe32(f + 6, info.sequence);
  WriteLe32(f + 10, info.time_ms);
  header.SetJpegLength(static_cast<uint32_t>(payload));
  header.SetMarker(StreamFrameHeader::kMarker);
  header.SetPayloadLength(static_cast<uint32_t>(payload));
  header.SetSize(static_cast<uint16_t>(width_), static_cast<uint16_t>(height_));
  header.SetInfo(info.sequence);

  uint8_t* p = f + kFrameHeaderBytes;
  // Unlike the little-endian header fields, JPEG segment lengths are big-endian.
  p[0] = 0xFF;
  p[1] = 0xD8;
  p[2] = 0xFF;
  p[3] = kInfoMarker;
  p[4] = static_cast<uint8_t>(kInfoSegmentLength >> 8);
  p[5] = static_cast<uint8_t>(kInfoSegmentLength & 0xFF);
  // This writes the 7 characters plus the terminating NUL, 8 bytes in all, just after the APP4
  // length.
  std::memcpy(f + 46, "OvixCam", 8);
  header.SetOverlay(info.overlay.data());
  WriteLe32(f + kValuesOffset, info.sequence);
  WriteLe32(f + kValuesOffset + 4, info.time_ms);
  header.SetPictureFormat(info.picture_format);
  header.SetStreamNumber(info.stream_number);
  header.SetMotionMark(info.motion ? 1 : 0);
  header.SetUsersOnline(info.users_online);

  uint8_t* rest = f + kInfoSegmentEnd;
  if (pad) {
    rest[0] = 0xFF;
    rest[1] = 0xFE;
    // The COM length counts its own two length bytes but not the marker.
    rest[2] = static_cast<uint8_t>((pad - 2) >> 8);
    rest[3] = static_cast<uint8_t>((pad - 2) & 0xFF);
    rest += pad;
  }
  // The JPEG's own SOI is skipped because one was already written at the start of the payload.
  std::memcpy(rest, jpeg_.data() + 2, jpeg_size - 2);
  return true;
}

}  // namespace ovix::camsim
