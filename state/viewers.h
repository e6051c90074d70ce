#pragma once
// The process-wide viewer list: how many viewers run and the locks they share while they do.
#include <atomic>
#include <cstdint>

#include "platform/sync.h"

namespace ovix {

// Shared by every control in the process.
struct ProcessViewers {
  std::atomic<int32_t> running_viewers{0};
  // The locks exist (are non-null) while running_viewers is above 0. Decodes need none: each
  // viewer decodes with its own decoder.
  std::atomic<CriticalSection*> close_lock{nullptr};
  std::atomic<CriticalSection*> paint_lock{nullptr};
};
ProcessViewers& Viewers();

}  // namespace ovix
