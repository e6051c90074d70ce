#pragma once
// The two bodies a client keeps open on a camera: its pictures as multipart/x-mixed-replace (the
// camera's own JPEG bytes, never decoded or made again) and its sound as an endless 16-bit WAV.
// Each holds one picture (or a block of sound) of its own while sending it, so a slow client
// skips to the newest picture and never holds up the camera or another client.
#include <cstdint>
#include <memory>
#include <vector>

#include "apps/bridge/camera_feed.h"
#include "apps/bridge/http_server.h"

namespace ovix {

inline constexpr const char kMjpegBoundary[] = "ovixframe";
inline constexpr const char kMjpegContentType[] = "multipart/x-mixed-replace; boundary=ovixframe";

// A body fed by a camera: it is on the feed's list of waiters for as long as it lives, and each
// new picture or sound wakes its connection.
class FeedBody : public HttpBody, public FeedWaiter {
 public:
  FeedBody(std::shared_ptr<CameraFeed> feed, HttpWake wake);
  ~FeedBody() override;
  void Wake() override { wake_(); }

 protected:
  std::shared_ptr<CameraFeed> feed_;

 private:
  HttpWake wake_;
};

class MjpegBody : public FeedBody {
 public:
  MjpegBody(std::shared_ptr<CameraFeed> feed, HttpWake wake);
  long Read(char* buffer, size_t max) override;

 private:
  std::vector<uint8_t> part_;  // room for a part's head, then the picture
  uint32_t begin_ = 0;         // the part being sent: part_[begin_, end_)
  uint32_t end_ = 0;
  uint32_t sent_ = 0;
  uint64_t sequence_ = 0;
};

class WavBody : public FeedBody {
 public:
  WavBody(std::shared_ptr<CameraFeed> feed, HttpWake wake);
  long Read(char* buffer, size_t max) override;

 private:
  uint32_t header_sent_ = 0;
  uint64_t position_ = CameraFeed::kSoundStart;
};

// One picture, the next to come: a page asks for pictures one after the other this way, each as
// soon as it is there. When none comes before the deadline (on FeedClockMs) the newest is sent,
// and nothing when there has been none.
class NextPictureBody : public FeedBody {
 public:
  NextPictureBody(std::shared_ptr<CameraFeed> feed, HttpWake wake, int64_t deadline_ms);
  long Read(char* buffer, size_t max) override;

 private:
  int64_t deadline_ms_;
  uint64_t sequence_;
  std::vector<uint8_t> picture_;
  uint32_t length_ = 0;
  uint32_t sent_ = 0;
  bool loaded_ = false;
};

}  // namespace ovix
