#pragma once
// The words a camera's status is told in, to people on the page and to programs in the list:
// the same as the desktop window's (connecting, live, no picture for N s, no signal, refused
// account), made from what the control and the feed know.
#include <cstdint>
#include <string>

namespace ovix {

struct StatusFacts {
  int64_t now_ms = 0;
  int64_t last_picture_ms = -1;  // -1: no picture yet
  int64_t last_failed_ms = -1;   // when a connection last failed; -1: none
  uint8_t stream_trouble = 0;    // the receiver's StreamTrouble
};

// A picture this recent counts as live.
constexpr int64_t kLiveWithinMs = 3000;

// "connecting", "live", "no picture for N s", "no signal" or "refused account".
std::string StatusWords(const StatusFacts& facts);
// The same as one word for programs: connecting, live, stalled, no_signal, refused.
const char* StatusState(const StatusFacts& facts);

}  // namespace ovix
