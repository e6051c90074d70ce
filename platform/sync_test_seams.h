#pragma once
// Test seam, included only by sync.cpp and the tests: moves the tick counter.
#include <cstdint>

namespace ovix {

// Moves the tick counter forward instead of waiting (e.g. for a 16 s silence rule).
void AdvanceTicksForTest(uint32_t ms);

}  // namespace ovix
