#pragma once
// Tests that stand in for the painter (saving a pending snapshot, a motion picture) take their
// turn as a painter of the viewer does: one painter of a viewer at a time, so a real painter and
// the test never act on the same request together.
#include <functional>

#include "state/viewer_state.h"
#include "tests/common/wait_for.h"

namespace ovix::test {

inline void AsPainter(ViewerState& vs, const std::function<void()>& action) {
  CriticalSection* lock = Viewers().paint_lock.load();
  if (lock != nullptr) lock->Enter();
  InterlockedIncrement(vs.paint_count);
  WaitFor([&] { return vs.paint_count.load() <= 1; }, 60000);
  if (lock != nullptr) lock->Leave();
  action();
  InterlockedDecrement(vs.paint_count);
}

}  // namespace ovix::test
