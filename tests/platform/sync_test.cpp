#include "platform/sync.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync_test_seams.h"
#include "tests/common/thread_state.h"
#include "tests/common/wait_for.h"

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
  // The release comes once this thread waits, so that it is the wake-up that is tested.
  const long waiter = test::CurrentThreadId();
  std::thread t([&] {
    EXPECT_TRUE(test::WaitFor([&] { return test::ThreadIsSleeping(waiter); }, 5000));
    b.Release();
  });
  EXPECT_EQ(WaitForAny({&a, &b}, 5000), 1);
  t.join();
  EXPECT_EQ(WaitForAny({&a, nullptr}, 0), kWaitFailed);
}

// A thread's line of /proc/self/task/<tid>/status, as a number or a text.
std::string TaskStatus(long tid, const std::string& key) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// Every viewer's threads wait on their own queues and events: a signal given to one object must
// not wake a thread that waits on another (with eight viewers that was every thread, for every
// frame of every camera).
TEST(WaitForAny, ASignalWakesOnlyTheThreadsWaitingOnItsObject) {
  Semaphore quiet(0, 1), busy(0, 1);
  std::atomic<long> tid{0};
  std::atomic<int> got{kWaitFailed};
  std::thread waiter([&] {
    tid.store(syscall(SYS_gettid));
    got.store(WaitForAny({&quiet}, 60000));
  });
  ASSERT_TRUE(test::WaitFor(
      [&] {
        return tid.load() != 0 && TaskStatus(tid.load(), "State").find('S') != std::string::npos;
      },
      5000));
  const long before = std::stol(TaskStatus(tid.load(), "voluntary_ctxt_switches"));
  for (int i = 0; i < 500; ++i) {
    busy.Release();
    EXPECT_EQ(busy.Wait(0), WaitResult::kSignaled);
    std::this_thread::yield();
  }
  const long after = std::stol(TaskStatus(tid.load(), "voluntary_ctxt_switches"));
  quiet.Release();
  waiter.join();
  EXPECT_EQ(got.load(), 0);
  EXPECT_LT(after - before, 10) << "the waiter woke for another object's signals";
}

TEST(WaitForAny, ManyWaitersOnOneObjectAllGetThrough) {
  Semaphore shared(0, 4), other(0, 1);
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (WaitForAny({&other, &shared}, 60000) == 1) through.fetch_add(1);
    });
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(shared.Release());
    // One at a time, so that each release has to find a waiter still listed.
    EXPECT_TRUE(test::WaitFor([&] { return through.load() == i + 1; }, 5000));
  }
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(other.Wait(0), WaitResult::kTimeout);
  Semaphore a(0, 1);
  EXPECT_EQ(WaitForAny({&a, &a, &a, &a, &a, &a, &a, &a, &a}, 0), kWaitFailed);
}

TEST(Ticks, AdvanceMovesTheCounterForward) {
  const uint32_t before = GetTickCount();
  AdvanceTicksForTest(16001);
  EXPECT_GE(GetTickCount() - before, 16001u);
}

TEST(Threads, HandleIsSetBeforeTheBodyRunsAndClearedByIt) {
  std::atomic<ThreadHandle> field{nullptr};
  std::atomic<bool> saw_handle{false};
  std::string name;
  StartThreadInto(
      field,
      [&] {
        saw_handle.store(field.load() != nullptr);
        name = TaskStatus(syscall(SYS_gettid), "Name");
        CloseThreadHandle(field);
      },
      "ovix-named");
  EXPECT_TRUE(test::WaitFor([&] { return field.load() == nullptr; }, 5000));
  EXPECT_TRUE(saw_handle.load());
  EXPECT_NE(name.find("ovix-named"), std::string::npos) << name;
  EXPECT_TRUE(test::WaitFor([] { return LiveThreadCount() == 0; }, 5000));
  ReapThreads();
  EXPECT_EQ(LiveThreadCount(), 0);
}

}  // namespace
}  // namespace ovix
