#include "platform/sync.h"

#include <gtest/gtest.h>

#include <thread>

namespace ovix {
namespace {

TEST(Semaphore, MaximumCountIsEnforced) {
  Semaphore* s = CreateSemaphore(0, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->Release());
  EXPECT_FALSE(s->Release());  // several releases between waits count as one
  EXPECT_EQ(s->Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(s->Wait(10), WaitResult::kTimeout);
  CloseHandle(s);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(CreateSemaphore(0, 0), nullptr);
  EXPECT_EQ(CreateSemaphore(2, 1), nullptr);
}

TEST(Event, AutoResetWakesOnceManualStaysSet) {
  Event* autoe = CreateEvent(false, false);
  Event* manual = CreateEvent(true, false);
  autoe->Set();
  manual->Set();
  EXPECT_EQ(autoe->Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(autoe->Wait(0), WaitResult::kTimeout);
  EXPECT_EQ(manual->Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(manual->Wait(0), WaitResult::kSignaled);
  manual->Reset();
  EXPECT_EQ(manual->Wait(0), WaitResult::kTimeout);
  CloseHandle(autoe);
  CloseHandle(manual);
}

TEST(WaitForAny, ReportsTheSignalledObjectAndTimeOuts) {
  Semaphore a(0, 1), b(0, 1);
  EXPECT_EQ(WaitForAny({&a, &b}, 20), kWaitTimeout);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b.Release();
  });
  EXPECT_EQ(WaitForAny({&a, &b}, 5000), 1);
  t.join();
  EXPECT_EQ(WaitForAny({&a, nullptr}, 0), kWaitFailed);
}

TEST(Ticks, AdvanceMovesTheCounterForward) {
  const uint32_t before = GetTickCount();
  AdvanceTicksForTest(16001);
  EXPECT_GE(GetTickCount() - before, 16001u);
}

TEST(Threads, HandleIsSetBeforeTheBodyRunsAndClearedByIt) {
  std::atomic<ThreadHandle> field{nullptr};
  std::atomic<bool> saw_handle{false};
  StartThreadInto(field, [&] {
    saw_handle.store(field.load() != nullptr);
    CloseThreadHandle(field);
  });
  for (int i = 0; i < 500 && field.load() != nullptr; ++i) Sleep(2);
  EXPECT_EQ(field.load(), nullptr);
  EXPECT_TRUE(saw_handle.load());
  for (int i = 0; i < 500 && LiveThreadCount() != 0; ++i) Sleep(2);
  ReapThreads();
  EXPECT_EQ(LiveThreadCount(), 0);
}

}  // namespace
}  // namespace ovix
