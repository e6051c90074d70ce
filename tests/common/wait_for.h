#pragma once
// Waiting in tests: for a condition, with a bound, never for a fixed time.
#include <chrono>
#include <functional>
#include <thread>

namespace ovix::test {

// True as soon as pred holds; false when it still does not after timeout_ms. Polls every
// millisecond, so a loaded machine only makes it slower, never wrong.
inline bool WaitFor(const std::function<bool()>& pred, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// For what must not happen: true when pred holds at every look throughout window_ms. Load can
// only make the window see less, never fail a working system.
inline bool HoldsFor(const std::function<bool()>& pred, int window_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(window_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (!pred()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// Waits (up to timeout_ms) until value() has not changed for quiet_ms, then gives that value.
template <typename F>
auto SettledValue(F value, int quiet_ms, int timeout_ms) {
  auto last = value();
  test::WaitFor(
      [&] {
        last = value();
        return HoldsFor([&] { return value() == last; }, quiet_ms);
      },
      timeout_ms);
  return last;
}

}  // namespace ovix::test
