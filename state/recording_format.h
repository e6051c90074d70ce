#pragma once
// The video a recording holds: pictures as the viewer shows them, made into I420 (or 24-bit DIB)
// frames, or the camera's own JPEG pictures as they arrived (AVI "MJPG"), a tenth of the size or
// less.
#include <cstdint>

namespace ovix {

enum class RecordingFormat : uint8_t {
  kI420,        // the decoded picture, converted ("IYUV", else "DIB ")
  kCameraJpeg,  // the camera's JPEG, unchanged ("MJPG")
};

}  // namespace ovix
