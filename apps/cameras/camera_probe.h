#pragma once
// "Try" for a camera entry: one connection to the camera as the viewer makes it (its own
// connection routine and stream request, its own reading of the frame header), held until the
// first picture or a time limit, then closed as the viewer closes a stream. The outcome is said
// in words for the person who typed the entry.
#include <atomic>
#include <cstdint>
#include <string>

#include "apps/cameras/camera_list.h"

namespace ovix {

enum class ProbeResult {
  kPicture,      // a whole first picture arrived
  kBadEntry,     // the entry cannot make a page address
  kUnknownHost,  // the host name is not known
  kNoAnswer,     // nothing accepts a connection at host:port
  kRefused,      // the camera closed the stream before any picture: it refused the credentials
  kSilent,       // connected, but nothing came within the time limit
  kNotACamera,   // something answered that is not this kind of camera's stream
  kCancelled,
};

struct ProbeOutcome {
  ProbeResult result = ProbeResult::kCancelled;
  std::string words;  // one sentence for the user
  int width = 0;      // the first picture's size, with kPicture
  int height = 0;
};

class CameraProbe {
 public:
  CameraProbe();
  ~CameraProbe();
  CameraProbe(const CameraProbe&) = delete;
  CameraProbe& operator=(const CameraProbe&) = delete;

  // Blocks for at most about limit_ms (plus the name lookup); call it on a worker thread.
  ProbeOutcome Run(const CameraEntry& entry, uint32_t limit_ms);
  // Ends a Run in progress from another thread soon (it returns kCancelled).
  void Cancel();

 private:
  struct State;
  State* state_;
};

}  // namespace ovix
