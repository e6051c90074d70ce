#pragma once
// Threads, locks, semaphores, events, ticks: what the control's threads use to cooperate.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>

namespace ovix {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Milliseconds since an arbitrary start; wraps after 2^32 like the system tick counter.
uint32_t GetTickCount();
void Sleep(uint32_t ms);

enum class WaitResult { kSignaled, kTimeout, kFailed };

// A recursive lock, like a critical section.
class CriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

class CsGuard {
 public:
  explicit CsGuard(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~CsGuard() { cs_.Leave(); }
  CsGuard(const CsGuard&) = delete;
  CsGuard& operator=(const CsGuard&) = delete;

 private:
  CriticalSection& cs_;
};

struct WaitLink;

// Something a thread can wait for. Acquire is tried under the process-wide wait lock; a signal
// wakes only the threads waiting on this object, so one viewer's traffic never wakes another's.
class Waitable {
 public:
  virtual ~Waitable() = default;
  WaitResult Wait(uint32_t timeout_ms);

 protected:
  friend int WaitForAny(std::initializer_list<Waitable*> objects, uint32_t timeout_ms);
  virtual bool TryAcquireLocked() = 0;
  void NotifyLocked();
  static std::mutex& HubMutex();

 private:
  WaitLink* waiters_ = nullptr;  // the threads waiting now, under the wait lock
};

// Counting semaphore with a maximum count.
class Semaphore final : public Waitable {
 public:
  Semaphore(int32_t initial, int32_t maximum) : count_(initial), maximum_(maximum) {}
  // Adds n; refused (false, count unchanged) when the count would pass the maximum.
  bool Release(int32_t n = 1);

 private:
  bool TryAcquireLocked() override;
  int32_t count_;
  const int32_t maximum_;
};

// Auto-reset (one waiter released per Set) or manual-reset event.
class Event final : public Waitable {
 public:
  Event(bool manual_reset, bool initially_set) : manual_(manual_reset), set_(initially_set) {}
  void Set();
  void Reset();

 private:
  bool TryAcquireLocked() override;
  const bool manual_;
  bool set_;
};

// Handles in the control's state are plain pointers: none is nullptr.
// Create* return nullptr where the system would refuse (maximum < 1, initial out of range).
Semaphore* CreateSemaphore(int32_t initial, int32_t maximum);
Event* CreateEvent(bool manual_reset, bool initially_set);
template <class T>
void CloseHandle(T*& handle) {
  delete handle;
  handle = nullptr;
}

// Waits until one of the objects is signalled (and acquires it); returns its index,
// kWaitTimeout, or kWaitFailed (a null object, none, or more than kMaxWaitObjects).
constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;
constexpr size_t kMaxWaitObjects = 8;
int WaitForAny(std::initializer_list<Waitable*> objects, uint32_t timeout_ms);

// Interlocked counters return the new value.
inline int32_t InterlockedIncrement(std::atomic<int32_t>& v) {
  return v.fetch_add(1) + 1;
}
inline int32_t InterlockedDecrement(std::atomic<int32_t>& v) {
  return v.fetch_sub(1) - 1;
}

// Worker threads. A running thread's handle is non-null; the thread clears its own handle
// field as its last act (CloseThreadHandle), which is what a stopper polls for.
struct ThreadRecord;
using ThreadHandle = ThreadRecord*;
// A name (at most 15 characters) shows in the system's thread lists (top -H, a debugger).
ThreadHandle StartThread(std::function<void()> body, const char* name = nullptr);
inline void CloseThreadHandle(std::atomic<ThreadHandle>& field) {
  field.store(nullptr);
}
// Starts a thread whose handle goes into field before the body can run, so a body that ends at
// once and clears its own handle never leaves a stale handle behind.
ThreadHandle StartThreadInto(std::atomic<ThreadHandle>& field, std::function<void()> body,
                             const char* name = nullptr);
// Joins threads whose bodies have returned; never waits for one still running.
void ReapThreads();
// Number of started threads whose bodies have not returned yet.
int LiveThreadCount();

}  // namespace ovix
