#include "apps/bridge/status_words.h"

#include "link/stream_receiver.h"

namespace ovix {

namespace {

enum class Status { kConnecting, kLive, kStalled, kNoSignal, kRefused };

Status Classify(const StatusFacts& f) {
  const bool picture = f.last_picture_ms >= 0;
  // A camera that ends every stream before its first picture turns the account away; one that
  // took the account before and does so now is restarting, not refusing.
  if (f.stream_trouble == kStreamClosedEarly || f.stream_trouble == kStreamBadValues) {
    return Status::kRefused;
  }
  // A failed connection after the last picture: nothing answers at the camera's address. The
  // receiver's retries show "connecting" in between, which does not undo it.
  if (f.last_failed_ms >= 0 && f.last_failed_ms >= f.last_picture_ms) return Status::kNoSignal;
  if (!picture) return Status::kConnecting;
  const int64_t age = f.now_ms - f.last_picture_ms;
  if (age < kLiveWithinMs) return Status::kLive;
  return age < static_cast<int64_t>(kStreamSilenceMs) ? Status::kStalled : Status::kNoSignal;
}

}  // namespace

namespace {

// Each state's name in the list and its words on the page.
struct StatusText {
  const char* state;
  const char* words;
};

StatusText TextOf(Status status) {
  switch (status) {
    case Status::kConnecting:
      break;
    case Status::kLive:
      return {"live", "live"};
    case Status::kStalled:
      return {"stalled", "no picture for"};
    case Status::kNoSignal:
      return {"no_signal", "no signal"};
    case Status::kRefused:
      return {"refused", "refused account"};
  }
  return {"connecting", "connecting"};
}

}  // namespace

std::string StatusWords(const StatusFacts& facts) {
  const Status status = Classify(facts);
  std::string words = TextOf(status).words;
  if (status == Status::kStalled) {
    words += " " + std::to_string((facts.now_ms - facts.last_picture_ms) / 1000) + " s";
  }
  return words;
}

const char* StatusState(const StatusFacts& facts) {
  return TextOf(Classify(facts)).state;
}

}  // namespace ovix
