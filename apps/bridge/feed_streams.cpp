/*
 * Turns a CameraFeed into HTTP bodies: each FeedBody is a waiter on the feed for its whole life,
 * and its Read pulls from the feed on demand, returning 0 when nothing new is ready so the
 * connection sleeps until the feed wakes it. MjpegBody builds each multipart part in a buffer of
 * its own, WavBody sends a WAV header then raw PCM from its own position, and NextPictureBody
 * sends one picture and ends.
 */
#include "apps/bridge/feed_streams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/wave_file.h"

namespace ovix {

namespace {
// Room before the picture for a part's head, written right-aligned against the picture so head,
// picture and CRLF are one contiguous run.
constexpr uint32_t kPartHeadRoom = 128;
}  // namespace

FeedBody::FeedBody(std::shared_ptr<CameraFeed> feed, HttpWake wake)
    : feed_(std::move(feed)), wake_(std::move(wake)) {
  feed_->AddWaiter(this);
}

// feed_ is still held here, so removal always reaches a live feed; after it no wake reaches this
// body.
FeedBody::~FeedBody() {
  feed_->RemoveWaiter(this);
}

MjpegBody::MjpegBody(std::shared_ptr<CameraFeed> feed, HttpWake wake)
    : FeedBody(std::move(feed), std::move(wake)),
      part_(kPartHeadRoom + CameraFeed::kPictureCapacity + 2) {}

long MjpegBody::Read(char* buffer, size_t max) {
  // A new part is built only once the previous one is fully sent; on the first call begin_, end_
  // and sent_ are all 0, so this also starts the stream.
  if (sent_ == end_ - begin_) {
    if (feed_->closed()) return kEnd;
    // The part is out: the next one is the newest picture, whatever came in between.
    const uint32_t length =
        feed_->CopyPicture(&sequence_, part_.data() + kPartHeadRoom, CameraFeed::kPictureCapacity);
    if (length == 0) return 0;
    char head[kPartHeadRoom];
    const int n = std::snprintf(head, sizeof head,
                                "--%s\r\nContent-Type: image/jpeg\r\nContent-Length: %u\r\n\r\n",
                                kMjpegBoundary, length);
    // A 70-byte head starts at 58 and ends where the picture begins at 128.
    begin_ = kPartHeadRoom - static_cast<uint32_t>(n);
    std::memcpy(part_.data() + begin_, head, static_cast<size_t>(n));
    end_ = kPartHeadRoom + length;
    part_[end_++] = '\r';
    part_[end_++] = '\n';
    sent_ = 0;
  }
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(max), end_ - begin_ - sent_);
  std::memcpy(buffer, part_.data() + begin_ + sent_, n);
  sent_ += n;
  return n;
}

WavBody::WavBody(std::shared_ptr<CameraFeed> feed, HttpWake wake)
    : FeedBody(std::move(feed), std::move(wake)) {}

long WavBody::Read(char* buffer, size_t max) {
  if (header_sent_ < kPcmWavHeaderBytes) {
    // A stream's length is not known: the sizes say "as long as there is", which players take.
    auto header = PcmWavHeader(CameraFeed::kSoundRate, 0xFFFFFFFFu - 36);
    const uint32_t n =
        std::min<uint32_t>(static_cast<uint32_t>(max), kPcmWavHeaderBytes - header_sent_);
    std::memcpy(buffer, header.data() + header_sent_, n);
    header_sent_ += n;
    return n;
  }
  // Closing is checked only after the header, so an ended stream still begins as a WAV.
  if (feed_->closed()) return kEnd;
  return feed_->CopySound(&position_, reinterpret_cast<uint8_t*>(buffer),
                          static_cast<uint32_t>(std::min<size_t>(max, 1u << 20)));
}

NextPictureBody::NextPictureBody(std::shared_ptr<CameraFeed> feed, HttpWake wake,
                                 int64_t deadline_ms)
    : FeedBody(std::move(feed), std::move(wake)),
      deadline_ms_(deadline_ms),
      sequence_(feed_->Sequence()),
      picture_(CameraFeed::kPictureCapacity) {}

long NextPictureBody::Read(char* buffer, size_t max) {
  if (!loaded_) {
    if (feed_->closed()) return kEnd;
    length_ = feed_->CopyPicture(&sequence_, picture_.data(), CameraFeed::kPictureCapacity);
    if (length_ == 0) {
      // Before the deadline, 0 waits for a wake; after it the newest is taken, and if there is
      // none length_ stays 0 and the body ends empty.
      if (FeedClockMs() < deadline_ms_) return 0;
      uint64_t any = 0;
      length_ = feed_->CopyPicture(&any, picture_.data(), CameraFeed::kPictureCapacity);
    }
    loaded_ = true;
  }
  if (sent_ == length_) return kEnd;
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(max), length_ - sent_);
  std::memcpy(buffer, picture_.data() + sent_, n);
  sent_ += n;
  return n;
}

}  // namespace ovix
