#pragma once
// Fixed-width NUL-terminated 8-bit text fields of the viewer state. The window thread changes
// them while workers read them, so each byte is accessed atomically: a reader may see a text
// that is being replaced, never undefined behaviour.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace ovix {

template <size_t N>
class SharedText {
 public:
  static constexpr size_t kSize = N;

  char Get(size_t i) const { return b_[i].load(std::memory_order_relaxed); }
  void Set(size_t i, char c) { b_[i].store(c, std::memory_order_relaxed); }

  void Clear() {
    for (auto& c : b_) c.store(0, std::memory_order_relaxed);
  }
  // Clears the field, then stores text cut to N - 1 bytes.
  void Assign(const char* text) {
    Clear();
    Overwrite(text);
  }
  // Writes text and its NUL over the start of the field without clearing the rest; cut to N - 1.
  void Overwrite(const char* text) {
    const size_t n = text == nullptr ? 0 : strnlen(text, N - 1);
    for (size_t i = 0; i < n; ++i) Set(i, text[i]);
    Set(n, 0);
  }
  // Copies the text (up to its NUL, at most N - 1 bytes) into out and NUL-terminates it.
  size_t Read(char* out, size_t out_size) const {
    if (out_size == 0) return 0;
    size_t i = 0;
    for (; i < N && i + 1 < out_size; ++i) {
      const char c = Get(i);
      if (c == 0) break;
      out[i] = c;
    }
    out[i] = 0;
    return i;
  }
  size_t Length() const {
    size_t i = 0;
    while (i < N && Get(i) != 0) ++i;
    return i;
  }
  bool Empty() const { return Get(0) == 0; }
  std::string Str() const {
    char tmp[N + 1];
    Read(tmp, sizeof tmp);
    return tmp;
  }

 private:
  std::atomic<char> b_[N];
};

}  // namespace ovix
