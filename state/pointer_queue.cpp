/*
 * Keeps pointers in a ring of slots guarded by a lock, with a semaphore counting stored items so
 * poppers can wait. Push adds at tail under the lock and then releases one unit. Pop first takes a
 * unit, then reads at head under the lock.
 */
#include "state/pointer_queue.h"

#include <new>

namespace ovix {

PointerQueue* CreateQueue(uint8_t capacity) {
  // The semaphore's maximum cannot be 0.
  if (capacity == 0) return nullptr;
  auto* q = new (std::nothrow) PointerQueue;
  if (q == nullptr) return nullptr;
  q->capacity = capacity;
  // Starts at 0 items; capacity bounds releases.
  q->items_available = CreateSemaphore(0, capacity);
  if (q->items_available == nullptr) {
    delete q;
    return nullptr;
  }
  return q;
}

uint16_t DestroyQueue(PointerQueue*& queue) {
  if (queue == nullptr) return kQueueNone;
  CloseHandle(queue->items_available);
  delete queue;
  queue = nullptr;
  return kQueueOk;
}

uint16_t QueuePush(PointerQueue* queue, void* item) {
  if (queue == nullptr) return kQueueNone;
  CsGuard guard(queue->lock);
  const uint8_t count = queue->count.load(std::memory_order_relaxed);
  // Checked under the lock, so two pushers cannot both take the last slot.
  if (count >= queue->capacity) return kQueueFull;
  queue->slots[queue->tail] = item;
  queue->count.store(count + 1, std::memory_order_relaxed);
  // Wraps: capacity 3 and tail 2 gives 0.
  queue->tail = static_cast<uint8_t>(queue->tail + 1 == queue->capacity ? 0 : queue->tail + 1);
  // Released only after the slot is written, so a waiting popper finds it filled.
  queue->items_available->Release(1);
  return kQueueOk;
}

uint16_t QueuePop(PointerQueue* queue, uint32_t timeout_ms, void** item) {
  if (queue == nullptr) return kQueueNone;
  // Waits outside the lock; each unit taken matches one stored item, so head is filled afterwards.
  switch (queue->items_available->Wait(timeout_ms)) {
    case WaitResult::kSignaled:
      break;
    case WaitResult::kTimeout:
      return kQueueTimeout;
    // Any other wait result counts as no queue.
    default:
      return kQueueNone;
  }
  CsGuard guard(queue->lock);
  *item = queue->slots[queue->head];
  queue->head = static_cast<uint8_t>(queue->head + 1 == queue->capacity ? 0 : queue->head + 1);
  queue->count.store(queue->count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  return kQueueOk;
}

uint8_t QueueCount(const PointerQueue* queue) {
  if (queue == nullptr) return 0;
  return queue->count.load(std::memory_order_relaxed);
}

}  // namespace ovix
