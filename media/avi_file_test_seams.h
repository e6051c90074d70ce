#pragma once
// Test seam, included only by avi_file.cpp and the tests: makes the writer's file writes fail.
#include <cstdint>

namespace ovix {

// While an object lives, the writer's file writes succeed writes_before times, then
// fail failing times (a failing write of more than 16 bytes stores the first half of them, as a
// full disk would; a shorter one, a header rewritten in place, stores nothing), then succeed.
// failing < 0: fail for the rest of the object's life. Restores the previous seam.
class AviWriteFailureForTest {
 public:
  AviWriteFailureForTest(int64_t writes_before, int64_t failing);
  ~AviWriteFailureForTest();
  AviWriteFailureForTest(const AviWriteFailureForTest&) = delete;
  AviWriteFailureForTest& operator=(const AviWriteFailureForTest&) = delete;

 private:
  int64_t previous_before_;
  int64_t previous_failing_;
};

}  // namespace ovix
