#pragma once
// A receive buffer or audio slot belongs to its producer while its first four bytes read "FREE".
// The mark is the hand-over between threads, so it is written with release and read with
// acquire semantics: whoever sees "FREE" also sees that the previous owner is done with it.
#include <cstdint>

namespace ovix {

using AliasedU32 = uint32_t __attribute__((may_alias));

constexpr uint32_t kFreeMark = 0x45455246u;  // "FREE" in memory order

inline void MarkFree(uint8_t* buffer) {
  __atomic_store_n(reinterpret_cast<AliasedU32*>(buffer), kFreeMark, __ATOMIC_RELEASE);
}

inline bool IsFree(const uint8_t* buffer) {
  return __atomic_load_n(reinterpret_cast<const AliasedU32*>(buffer), __ATOMIC_ACQUIRE) ==
         kFreeMark;
}

// Claims a free buffer for writing (its first word no longer reads "FREE").
inline void MarkBusy(uint8_t* buffer) {
  __atomic_store_n(reinterpret_cast<AliasedU32*>(buffer), 0u, __ATOMIC_RELAXED);
}

}  // namespace ovix
