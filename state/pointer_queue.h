#pragma once
// Bounded FIFO of untyped pointers between the viewer's threads. Push never blocks; pop waits
// with a time-out. The queue only stores pointers: it never owns what they designate.
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/sync.h"

namespace ovix {

constexpr uint16_t kQueueOk = 1;
constexpr uint16_t kQueueFull = 0xFF01;
constexpr uint16_t kQueueTimeout = 0xFFFE;
constexpr uint16_t kQueueNone = 0;

struct PointerQueue {
  uint8_t capacity = 0;
  std::atomic<uint8_t> count{0};  // read without the lock as an estimate
  uint8_t head = 0;
  uint8_t tail = 0;
  CriticalSection lock;
  Semaphore* items_available = nullptr;
  std::array<void*, 255> slots{};
};

// nullptr for capacity 0 (the semaphore's maximum must be at least 1) or when memory is short.
PointerQueue* CreateQueue(uint8_t capacity);
// 1 after destroying (queue set to nullptr); 0 when it was already nullptr.
uint16_t DestroyQueue(PointerQueue*& queue);
uint16_t QueuePush(PointerQueue* queue, void* item);
// On 1 the item is stored in *item; on time-out *item is left unchanged.
uint16_t QueuePop(PointerQueue* queue, uint32_t timeout_ms, void** item);
uint8_t QueueCount(const PointerQueue* queue);

}  // namespace ovix
