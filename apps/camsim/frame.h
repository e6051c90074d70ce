#pragma once
// One stream frame: a 40-byte header and a baseline JPEG (standard Huffman tables, 4:2:0 or
// 4:2:2) whose first segment, right after SOI, is an application segment of length 433 holding
// the overlay block and the frame's fixed fields.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/camsim/camsim.h"
#include "state/stream_frame_header.h"

namespace ovix::camsim {

constexpr size_t kFrameHeaderBytes = StreamFrameHeader::kSize;
constexpr size_t kMaxPayloadBytes = 133080;  // what one receive buffer of the viewer holds
constexpr uint8_t kInfoMarker = 0xE4;        // APP4: no common reader gives it a meaning
constexpr uint16_t kInfoSegmentLength = 433;
constexpr size_t kInfoSegmentEnd = kFrameHeaderBytes + 4 + kInfoSegmentLength;  // frame offset 477
constexpr size_t kOverlayBytes = StreamFrameHeader::kOverlaySize;
constexpr size_t kValuesOffset = 236;  // two uint32: sequence and milliseconds
constexpr size_t kOverlayTextBytes = 30;

struct OverlayText {
  uint8_t line = 0;
  uint8_t align = 0;  // 0 left, 1 right, 2 centred
  uint8_t colour = 0;
  std::string text;  // at most 30 bytes are sent
};

using OverlayBlock = std::array<uint8_t, kOverlayBytes>;

// Four 34-byte text records at 0, four 10-byte region records at 136, bytes 176..191 zero.
OverlayBlock BuildOverlayBlock(const std::array<OverlayText, 4>& texts,
                               const std::array<CamsimRegion, 4>& regions);

struct FrameInfo {
  uint32_t sequence = 0;  // frame number on its stream, 1-based; also header bytes 30..33
  uint32_t time_ms = 0;
  uint8_t picture_format = 1;
  uint16_t stream_number = 0;
  bool motion = false;
  uint8_t users_online = 0;
  OverlayBlock overlay{};
};

struct Scene {
  uint32_t time_ms = 0;
  int pan = 0;
  int tilt = 0;
  // Added to every luma sample: the camera's exposure target above (or below) its default.
  int brightness = 0;
  int look = 0;    // CamsimOptions::scene
  int stamp = -1;  // >= 0: this number drawn as a row of cells (frame_stamp.h)
};

class FrameBuilder {
 public:
  FrameBuilder();
  ~FrameBuilder();
  FrameBuilder(const FrameBuilder&) = delete;
  FrameBuilder& operator=(const FrameBuilder&) = delete;

  bool Init(int width, int height, int layout, int quality, size_t min_frame_bytes,
            std::string* error);
  // Renders the scene and writes a complete frame into *frame (reused between calls).
  bool Build(const Scene& scene, const FrameInfo& info, std::vector<uint8_t>* frame);
  int last_quality() const { return last_quality_; }

 private:
  void Render(const Scene& scene);

  void* tj_ = nullptr;
  int width_ = 0, height_ = 0, subsamp_ = 0, quality_ = 75, last_quality_ = 75;
  size_t min_frame_bytes_ = 0;
  int plane_w_[3] = {}, plane_h_[3] = {};
  std::vector<uint8_t> planes_[3];
  std::vector<uint8_t> jpeg_;
};

}  // namespace ovix::camsim
