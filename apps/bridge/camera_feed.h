#pragma once
// What one camera sends, held once for every client: its newest JPEG picture as it came and the
// last seconds of its sound. The viewer's decode thread and audio receiver fill it through the
// viewer's media tap; clients copy from it and are woken when something new has come. Its
// buffers are made once, so nothing is allocated per picture.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "state/viewer_hooks.h"

namespace ovix {

// A client waiting for the next picture or sound.
class FeedWaiter {
 public:
  virtual ~FeedWaiter() = default;
  virtual void Wake() = 0;
};

struct FeedFacts {
  uint64_t pictures = 0;  // pictures received since the feed was made
  uint16_t width = 0;
  uint16_t height = 0;
  int64_t last_picture_ms = -1;  // on FeedClockMs; -1: none yet
  double fps = 0;                // over the last pictures
  uint64_t sound_bytes = 0;
};

// Milliseconds on the steady clock, the feed's and the status words' time.
int64_t FeedClockMs();

class CameraFeed {
 public:
  static constexpr uint32_t kPictureCapacity = 133120;
  static constexpr uint32_t kSoundRing = 1 << 16;  // about 3 s of 11025 Hz 16-bit sound
  static constexpr uint32_t kSoundRate = 11025;

  CameraFeed();
  CameraFeed(const CameraFeed&) = delete;
  CameraFeed& operator=(const CameraFeed&) = delete;

  // The tap to set in the viewer's hooks before it starts; the feed must outlive the viewer's
  // threads.
  MediaTap Tap();

  void PutPicture(const uint8_t* jpeg, uint32_t length, uint16_t width, uint16_t height);
  void PutSound(const uint8_t* pcm, uint32_t bytes);

  // Copies the newest picture when it is newer than *sequence (0: any), and moves *sequence on
  // to it: its length, or 0 when there is none newer (or it does not fit).
  uint32_t CopyPicture(uint64_t* sequence, uint8_t* out, uint32_t capacity) const;
  // The newest picture's number (0: none yet).
  uint64_t Sequence() const;
  // The newest picture, empty before the first.
  std::vector<uint8_t> Picture() const;
  // Sound from *position (bytes since the feed began; kSoundStart: the newest sound), moving it
  // on; a client left further behind than the ring holds skips ahead. Whole samples only.
  static constexpr uint64_t kSoundStart = ~uint64_t{0};
  uint32_t CopySound(uint64_t* position, uint8_t* out, uint32_t max) const;

  FeedFacts Facts() const;

  // The camera has left the bridge: its clients' streams end.
  void Close();
  bool closed() const { return closed_.load(); }

  // The clients that stream from the feed.
  void AddWaiter(FeedWaiter* waiter);
  void RemoveWaiter(FeedWaiter* waiter);
  size_t Waiters() const;
  // Wakes every waiting client (those that wait with a deadline look at it).
  void WakeWaiters();

 private:
  std::atomic<bool> closed_{false};
  mutable std::mutex lock_;
  std::vector<uint8_t> picture_;
  uint32_t picture_length_ = 0;
  uint64_t sequence_ = 0;
  uint16_t width_ = 0;
  uint16_t height_ = 0;
  static constexpr int kTimes = 32;
  int64_t times_[kTimes] = {};  // arrival of the last pictures, a ring by sequence
  std::vector<uint8_t> sound_;
  uint64_t sound_end_ = 0;  // bytes written since the start

  mutable std::mutex waiters_lock_;
  std::vector<FeedWaiter*> waiters_;
};

}  // namespace ovix
