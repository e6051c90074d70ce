#pragma once
// Waits of the worker threads that must not hold up a Stop.
#include <cstdint>

#include "state/viewer_state.h"

namespace ovix {

inline bool Stopped(const ViewerState& vs) {
  return vs.stop_flag.load() != 0;
}

// Sleeps up to ms in 50 ms slices, returning as soon as the viewer is being stopped.
inline void SleepUnlessStopped(const ViewerState& vs, uint32_t ms) {
  constexpr uint32_t kSlice = 50;
  for (uint32_t slept = 0; slept < ms && !Stopped(vs); slept += kSlice) {
    Sleep(ms - slept < kSlice ? ms - slept : kSlice);
  }
}

}  // namespace ovix
