/*
 * Holds one camera's newest JPEG and a byte ring of its sound behind lock_, filled through the two
 * callbacks Tap hands out and read by clients that each keep their own cursor. PutPicture and
 * PutSound copy under lock_, release it, and then call WakeWaiters, which takes the separate
 * waiters_lock_ and calls each registered waiter's Wake. Readers pass a picture sequence number or
 * a sound byte position that the copy calls move on, so each client takes only what is newer than
 * what it last took.
 */
#include "apps/bridge/camera_feed.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace ovix {

int64_t FeedClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

CameraFeed::CameraFeed() : picture_(kPictureCapacity), sound_(kSoundRing) {
  // Room for every client a camera may have, so that joining never reallocates under a wake.
  waiters_.reserve(256);
}

MediaTap CameraFeed::Tap() {
  MediaTap tap;
  tap.context = this;
  tap.picture = [](void* self, const uint8_t* jpeg, uint32_t length, uint16_t width,
                   uint16_t height) {
    static_cast<CameraFeed*>(self)->PutPicture(jpeg, length, width, height);
  };
  tap.sound = [](void* self, const uint8_t* pcm, uint32_t bytes) {
    static_cast<CameraFeed*>(self)->PutSound(pcm, bytes);
  };
  return tap;
}

void CameraFeed::PutPicture(const uint8_t* jpeg, uint32_t length, uint16_t width, uint16_t height) {
  // An empty picture or one larger than the buffer is dropped, leaving the previous picture and
  // its sequence untouched.
  if (length == 0 || length > kPictureCapacity) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    std::memcpy(picture_.data(), jpeg, length);
    picture_length_ = length;
    width_ = width;
    height_ = height;
    ++sequence_;
    // times_ is indexed by sequence modulo kTimes, so this slot is the one Facts reads as the
    // newest arrival.
    times_[sequence_ % kTimes] = FeedClockMs();
  }
  // Waking runs after lock_ is released, so a waiter's Wake is never called while lock_ is held.
  WakeWaiters();
}

void CameraFeed::PutSound(const uint8_t* pcm, uint32_t bytes) {
  // An odd trailing byte is dropped so only whole 16-bit samples enter the ring; when more than a
  // ring arrives only its last kSoundRing bytes are kept, e.g. 70000 bytes skip the first 4464.
  bytes &= ~1u;
  if (bytes > kSoundRing) {
    pcm += bytes - kSoundRing;
    bytes = kSoundRing;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    const uint32_t at = static_cast<uint32_t>(sound_end_ % kSoundRing);
    // The write may wrap: at 65000 with 1000 bytes, 536 go to the end of the ring and 464 to its
    // start.
    const uint32_t first = std::min(bytes, kSoundRing - at);
    std::memcpy(sound_.data() + at, pcm, first);
    std::memcpy(sound_.data(), pcm + first, bytes - first);
    // sound_end_ counts every byte ever written and never wraps, so a reader's position is
    // compared with it directly.
    sound_end_ += bytes;
  }
  WakeWaiters();
}

uint32_t CameraFeed::CopyPicture(uint64_t* sequence, uint8_t* out, uint32_t capacity) const {
  std::lock_guard<std::mutex> hold(lock_);
  // Nothing is copied and *sequence stays put when the caller already has the newest, none has
  // come yet, or it exceeds capacity.
  if (sequence_ == *sequence || picture_length_ == 0 || picture_length_ > capacity) return 0;
  *sequence = sequence_;
  std::memcpy(out, picture_.data(), picture_length_);
  return picture_length_;
}

uint64_t CameraFeed::Sequence() const {
  std::lock_guard<std::mutex> hold(lock_);
  return sequence_;
}

std::vector<uint8_t> CameraFeed::Picture() const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::vector<uint8_t>(picture_.begin(), picture_.begin() + picture_length_);
}

uint32_t CameraFeed::CopySound(uint64_t* position, uint8_t* out, uint32_t max) const {
  std::lock_guard<std::mutex> hold(lock_);
  // A new client starts at the live edge, so its first call returns 0 bytes.
  if (*position == kSoundStart) *position = sound_end_;
  // Left behind: the client goes on from half a ring back, keeping a little of the past.
  if (sound_end_ - *position > kSoundRing) *position = sound_end_ - kSoundRing / 2;
  const uint64_t ready = sound_end_ - *position;
  // Capped at max and rounded down to even so no sample is split: 10 ready with max 7 gives 6.
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(ready, max)) & ~1u;
  const uint32_t at = static_cast<uint32_t>(*position % kSoundRing);
  const uint32_t first = std::min(n, kSoundRing - at);
  std::memcpy(out, sound_.data() + at, first);
  std::memcpy(out + first, sound_.data(), n - first);
  *position += n;
  return n;
}

FeedFacts CameraFeed::Facts() const {
  std::lock_guard<std::mutex> hold(lock_);
  FeedFacts f;
  f.pictures = sequence_;
  f.width = width_;
  f.height = height_;
  f.sound_bytes = sound_end_;
  // last_picture_ms stays -1 before the first picture.
  if (sequence_ > 0) f.last_picture_ms = times_[sequence_ % kTimes];
  if (sequence_ >= 2) {
    // Rate over up to kTimes-1 intervals: after 10 pictures span is 9, timing pictures 1 to 10;
    // after 100 it is 31, timing 69 to 100. A zero elapsed time leaves fps at 0 rather than
    // dividing by it.
    const uint64_t span = std::min<uint64_t>(sequence_, kTimes) - 1;
    const int64_t elapsed = times_[sequence_ % kTimes] - times_[(sequence_ - span) % kTimes];
    if (elapsed > 0) f.fps = static_cast<double>(span) * 1000.0 / static_cast<double>(elapsed);
  }
  return f;
}

void CameraFeed::Close() {
  // The flag is set before the wake so each woken body sees it on its next Read.
  closed_.store(true);
  WakeWaiters();
}

void CameraFeed::AddWaiter(FeedWaiter* waiter) {
  std::lock_guard<std::mutex> hold(waiters_lock_);
  waiters_.push_back(waiter);
}

void CameraFeed::RemoveWaiter(FeedWaiter* waiter) {
  std::lock_guard<std::mutex> hold(waiters_lock_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

size_t CameraFeed::Waiters() const {
  std::lock_guard<std::mutex> hold(waiters_lock_);
  return waiters_.size();
}

void CameraFeed::WakeWaiters() {
  std::lock_guard<std::mutex> hold(waiters_lock_);
  // Wake runs under waiters_lock_, so RemoveWaiter from a body's destructor waits for any wake in
  // progress before the body goes away.
  for (FeedWaiter* w : waiters_) w->Wake();
}

}  // namespace ovix
