/*
 * Implements the tick counter, sleeping, waitable objects and the thread registry. Every
 * Waitable's state is guarded by the one hub mutex. WaitForAny tries each object in list order
 * and, when none can be acquired, links a WaitLink held on its own stack into every object's
 * waiter list and sleeps on its own condition variable. Release and Set change state under the
 * same mutex and notify every linked waiter, which then tries again. Started threads stay in the
 * registry until ReapThreads, or its destructor at exit, joins those whose bodies have returned.
 */
#include "platform/sync.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <thread>

#include "platform/sync_test_seams.h"

namespace ovix {

// One waiting thread's entry in an object's list of waiters. All waitables share one lock, which
// makes waiting for any of several objects simple; each waiting thread has its own condition, so
// a signal wakes only the threads that wait on the signalled object.
struct WaitLink {
  std::condition_variable* wake = nullptr;
  WaitLink* next = nullptr;
  WaitLink* previous = nullptr;
};

namespace {

// Added to every reading so tests can move the clock forward; the unsigned sum wraps modulo 2^32
// just like the counter itself.
std::atomic<uint32_t> g_tick_offset{0};

}  // namespace

uint32_t GetTickCount() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return static_cast<uint32_t>(ms) + g_tick_offset.load(std::memory_order_relaxed);
}

void AdvanceTicksForTest(uint32_t ms) {
  g_tick_offset.fetch_add(ms);
}

void Sleep(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::mutex& Waitable::HubMutex() {
  static std::mutex m;
  return m;
}

void Waitable::NotifyLocked() {
  // Every waiter on this object is notified, although one acquire may consume the signal; the
  // others find nothing in their predicate and sleep again.
  for (WaitLink* link = waiters_; link != nullptr; link = link->next) link->wake->notify_one();
}

WaitResult Waitable::Wait(uint32_t timeout_ms) {
  switch (WaitForAny({this}, timeout_ms)) {
    case 0:
      return WaitResult::kSignaled;
    case kWaitTimeout:
      return WaitResult::kTimeout;
    default:
      return WaitResult::kFailed;
  }
}

int WaitForAny(std::initializer_list<Waitable*> objects, uint32_t timeout_ms) {
  if (objects.size() == 0 || objects.size() > kMaxWaitObjects) return kWaitFailed;
  for (Waitable* w : objects) {
    if (w == nullptr) return kWaitFailed;
  }
  std::unique_lock<std::mutex> lock(Waitable::HubMutex());
  auto try_all = [&]() -> int {
    int i = 0;
    for (Waitable* w : objects) {
      if (w->TryAcquireLocked()) return i;
      ++i;
    }
    return kWaitTimeout;
  };
  int got = try_all();
  if (got >= 0 || timeout_ms == 0) return got;

  // Listed with every object until the wait ends; the links live on this stack.
  std::condition_variable wake;
  WaitLink links[kMaxWaitObjects];
  size_t n = 0;
  for (Waitable* w : objects) {
    WaitLink& link = links[n++];
    link.wake = &wake;
    link.next = w->waiters_;
    if (link.next != nullptr) link.next->previous = &link;
    w->waiters_ = &link;
  }
  // The predicate tries all objects again in list order, so after a wake-up the earliest
  // acquirable object wins and got holds its index.
  const auto acquired = [&] { return (got = try_all()) >= 0; };
  if (timeout_ms == kInfinite) {
    wake.wait(lock, acquired);
  } else {
    wake.wait_for(lock, std::chrono::milliseconds(timeout_ms), acquired);
  }
  // The links live in this frame, so each is taken out of its object's list before returning;
  // later notifications would otherwise reach freed stack memory.
  n = 0;
  for (Waitable* w : objects) {
    WaitLink& link = links[n++];
    if (link.previous != nullptr) {
      link.previous->next = link.next;
    } else {
      w->waiters_ = link.next;
    }
    if (link.next != nullptr) link.next->previous = link.previous;
  }
  return got;
}

bool Semaphore::Release(int32_t n) {
  std::lock_guard<std::mutex> lock(HubMutex());
  // Written as count_ > maximum_ - n so the sum is never formed: with maximum 5 and count 4,
  // Release(2) compares 4 > 3 and is refused.
  if (n < 1 || count_ > maximum_ - n) return false;
  count_ += n;
  NotifyLocked();
  return true;
}

bool Semaphore::TryAcquireLocked() {
  if (count_ <= 0) return false;
  --count_;
  return true;
}

void Event::Set() {
  std::lock_guard<std::mutex> lock(HubMutex());
  set_ = true;
  NotifyLocked();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(HubMutex());
  set_ = false;
}

bool Event::TryAcquireLocked() {
  if (!set_) return false;
  // An auto-reset event is consumed by the one waiter that acquires it; a manual-reset one stays
  // set for every waiter.
  if (!manual_) set_ = false;
  return true;
}

Semaphore* CreateSemaphore(int32_t initial, int32_t maximum) {
  if (maximum < 1 || initial < 0 || initial > maximum) return nullptr;
  return new Semaphore(initial, maximum);
}

Event* CreateEvent(bool manual_reset, bool initially_set) {
  return new Event(manual_reset, initially_set);
}

struct ThreadRecord {
  std::thread thread;
  std::atomic<bool> done{false};
};

namespace {

struct ThreadRegistry {
  std::mutex m;
  std::list<std::unique_ptr<ThreadRecord>> records;
  ~ThreadRegistry() {
    // At exit, join what has finished and let go of any thread that never did.
    std::lock_guard<std::mutex> lock(m);
    for (auto& r : records) {
      if (r->done.load()) {
        r->thread.join();
      } else {
        r->thread.detach();
        // The still-running thread writes done through its record pointer, so the record is taken
        // out of the unique_ptr and not freed.
        r.release();
      }
    }
  }
};

ThreadRegistry& Registry() {
  static ThreadRegistry registry;
  return registry;
}

}  // namespace

ThreadHandle StartThread(std::function<void()> body, const char* name) {
  ReapThreads();
  auto record = std::make_unique<ThreadRecord>();
  ThreadRecord* raw = record.get();
  // The registry lock is held from creating the thread to listing its record, so ReapThreads and
  // LiveThreadCount never see the thread without its record.
  std::lock_guard<std::mutex> lock(Registry().m);
  raw->thread = std::thread([raw, name, body = std::move(body)]() mutable {
    if (name != nullptr) pthread_setname_np(pthread_self(), name);
    body();
    body = nullptr;  // release what the body captured before saying we are done
    raw->done.store(true);
  });
  Registry().records.push_back(std::move(record));
  return raw;
}

ThreadHandle StartThreadInto(std::atomic<ThreadHandle>& field, std::function<void()> body,
                             const char* name) {
  static ThreadRecord starting;  // stands in the field until the real handle is known
  field.store(&starting);
  ThreadHandle h = StartThread(std::move(body), name);
  ThreadHandle expected = &starting;
  // Only the placeholder is replaced: if the body has already cleared the field to null, the field
  // stays null and never gets the finished thread's handle.
  field.compare_exchange_strong(expected, h);
  return h;
}

void ReapThreads() {
  std::list<std::unique_ptr<ThreadRecord>> finished;
  {
    std::lock_guard<std::mutex> lock(Registry().m);
    for (auto it = Registry().records.begin(); it != Registry().records.end();) {
      if ((*it)->done.load()) {
        finished.splice(finished.end(), Registry().records, it++);
      } else {
        ++it;
      }
    }
  }
  // The joins happen after the lock is dropped, so they never hold up StartThread or
  // LiveThreadCount.
  for (auto& r : finished) r->thread.join();
}

int LiveThreadCount() {
  std::lock_guard<std::mutex> lock(Registry().m);
  int n = 0;
  for (auto& r : Registry().records) n += r->done.load() ? 0 : 1;
  return n;
}

}  // namespace ovix
