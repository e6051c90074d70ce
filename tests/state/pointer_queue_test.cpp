/*
 * Tests the bounded queue of raw pointers: push that refuses when full, pop with a millisecond
 * timeout, count, and destroy, which the tests expect to set the caller's pointer to null. Items
 * are small integers cast to pointers, so order and identity can be checked without allocating.
 * Threads check that a waiting pop wakes on a push and that several producers lose nothing.
 */
#include "state/pointer_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/common/thread_state.h"
#include "tests/common/wait_for.h"

namespace ovix {
namespace {

// The pointers made here are only tags compared by value; none is ever dereferenced.
void* P(uintptr_t v) {
  return reinterpret_cast<void*>(v);
}

TEST(PointerQueue, FullQueueRefusesAndKeepsItsItems) {
  PointerQueue* q = CreateQueue(10);
  ASSERT_NE(q, nullptr);
  for (uintptr_t i = 1; i <= 10; ++i) EXPECT_EQ(QueuePush(q, P(i)), kQueueOk);
  // With all 10 slots taken, the eleventh push is refused, the count stays at capacity, and the
  // pops still return 1 to 10 in order.
  EXPECT_EQ(QueuePush(q, P(11)), kQueueFull);
  EXPECT_EQ(QueueCount(q), 10);
  void* item = nullptr;
  for (uintptr_t i = 1; i <= 10; ++i) {
    ASSERT_EQ(QueuePop(q, 0, &item), kQueueOk);
    EXPECT_EQ(item, P(i));
  }
  EXPECT_EQ(DestroyQueue(q), kQueueOk);
  EXPECT_EQ(q, nullptr);
}

TEST(PointerQueue, OrderHoldsAcrossWrapAround) {
  PointerQueue* q = CreateQueue(10);
  uintptr_t next_in = 1, next_out = 1;
  void* item = nullptr;
  auto push = [&](int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(QueuePush(q, P(next_in++)), kQueueOk);
  };
  auto pop = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(QueuePop(q, 0, &item), kQueueOk);
      ASSERT_EQ(item, P(next_out++));
    }
  };
  push(10);
  pop(5);
  // After push(10) and pop(5), 5 items are held; each round goes to 10, 3, then 5, advancing 7
  // places, so after 7 rounds next_in is 60 and the final pop(5) takes 55 to 59.
  for (int round = 0; round < 7; ++round) {  // head and tail wrap several times
    push(5);
    pop(7);
    push(2);
  }
  pop(5);
  EXPECT_EQ(QueueCount(q), 0);
  DestroyQueue(q);
}

TEST(PointerQueue, PopTimesOutAndLeavesTheItemAlone) {
  PointerQueue* q = CreateQueue(4);
  void* item = P(77);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(QueuePop(q, 200, &item), kQueueTimeout);
  // The check allows 10 ms under the 200 ms timeout, and the failed pop must leave the caller's
  // item as it was.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
  EXPECT_EQ(item, P(77));
  EXPECT_EQ(static_cast<int16_t>(kQueueTimeout), -2);
  DestroyQueue(q);
}

TEST(PointerQueue, PopWakesWhenAnotherThreadPushes) {
  PointerQueue* q = CreateQueue(4);
  // The push comes once this thread waits, so that it is the wake-up that is tested.
  const long consumer = test::CurrentThreadId();
  std::thread producer([q, consumer] {
    EXPECT_TRUE(test::WaitFor([&] { return test::ThreadIsSleeping(consumer); }, 5000));
    QueuePush(q, P(5));
  });
  void* item = nullptr;
  EXPECT_EQ(QueuePop(q, kInfinite, &item), kQueueOk);
  EXPECT_EQ(item, P(5));
  producer.join();
  DestroyQueue(q);
}

TEST(PointerQueue, NoQueueAndZeroCapacity) {
  // A zero capacity gives no queue, and every call on a null queue answers kQueueNone or a count
  // of 0.
  EXPECT_EQ(CreateQueue(0), nullptr);
  PointerQueue* none = nullptr;
  void* item = P(1);
  EXPECT_EQ(QueuePush(none, P(1)), kQueueNone);
  EXPECT_EQ(QueuePop(none, 10, &item), kQueueNone);
  EXPECT_EQ(QueueCount(none), 0);
  EXPECT_EQ(DestroyQueue(none), kQueueNone);
  EXPECT_EQ(item, P(1));
}

TEST(PointerQueue, DestroyWithItemsLeavesThemUntouched) {
  uint8_t buffer[4] = {1, 2, 3, 4};
  PointerQueue* q = CreateQueue(255);
  QueuePush(q, buffer);
  // Destroy neither frees nor writes the items still queued.
  EXPECT_EQ(DestroyQueue(q), kQueueOk);
  EXPECT_EQ(buffer[0], 1);
}

TEST(PointerQueue, ManyProducersOneConsumerLoseNothing) {
  PointerQueue* q = CreateQueue(10);
  constexpr int kPerProducer = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < 3; ++p) {
    producers.emplace_back([q, p] {
      for (int i = 0; i < kPerProducer;) {
        // A refused push is retried after a yield, and i advances only on success. Values run from
        // 1 to 6000, and producer p gets p*2000+1 to (p+1)*2000.
        if (QueuePush(q, P(static_cast<uintptr_t>(p * kPerProducer + i + 1))) == kQueueOk)
          ++i;
        else
          std::this_thread::yield();
      }
    });
  }
  std::vector<int> seen(3 * kPerProducer + 1, 0);
  std::vector<uintptr_t> last(3, 0);
  for (int n = 0; n < 3 * kPerProducer; ++n) {
    void* item = nullptr;
    ASSERT_EQ(QueuePop(q, 5000, &item), kQueueOk);
    const auto v = reinterpret_cast<uintptr_t>(item);
    ++seen[v];
    // For example, v = 2001 gives (2000)/2000 = producer 1.
    const int producer = static_cast<int>((v - 1) / kPerProducer);
    EXPECT_GT(v, last[producer]);  // each producer's items keep their order
    last[producer] = v;
  }
  for (auto& t : producers) t.join();
  // Each value arrived exactly once: none lost, none duplicated.
  for (size_t v = 1; v < seen.size(); ++v) ASSERT_EQ(seen[v], 1) << v;
  DestroyQueue(q);
}

}  // namespace
}  // namespace ovix
