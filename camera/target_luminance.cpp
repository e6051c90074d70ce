/*
 * Reads, sets and resets the camera's target luminance through CameraRequest; only a read uses the
 * reply, which it turns into a single byte.
 */
#include "camera/target_luminance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "camera/camera_request.h"
#include "camera/ev_scale.h"
#include "link/camera_connection.h"

namespace ovix {

void ParseTargetYReply(const char* reply, uint8_t* out) {
  const char* p = std::strstr(reply, "vga=");
  if (p == nullptr) {
    *out = 0;
    return;
  }
  p += 4;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p < '0' || *p > '9') return;
  // Kept modulo 256 digit by digit, so a long run of digits cannot overflow.
  unsigned value = 0;
  // For "vga=300" the value runs 3, 30, then 300 % 256 = 44, so *out becomes 44.
  for (; *p >= '0' && *p <= '9'; ++p) value = (value * 10 + static_cast<unsigned>(*p - '0')) % 256;
  *out = static_cast<uint8_t>(value);
}

int GetTargetY(ViewerState& vs, uint8_t* out, bool camera_default) {
  char* reply = nullptr;
  CameraRequest(vs, camera_default ? "getTargetY.cgi?default" : "getTargetY.cgi", &reply);
  if (reply == nullptr) return kLinkFailure;
  ParseTargetYReply(reply, out);
  // The reply is freed only after parsing, since ParseTargetYReply reads straight from it.
  FreeReply(reply);
  return kLinkSent;
}

int SetTargetY(ViewerState& vs, int luminance) {
  char path[32];
  // Out-of-range values are clamped, so -5 is sent as 0 and a value above kLuminanceMax as
  // kLuminanceMax.
  std::snprintf(path, sizeof path, "setTargetY.cgi?y=%d", std::clamp(luminance, 0, kLuminanceMax));
  return CameraRequest(vs, path);
}

int ResetTargetY(ViewerState& vs) {
  return CameraRequest(vs, "setTargetY.cgi?y=reset");
}

}  // namespace ovix
