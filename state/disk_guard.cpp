/*
 * Measures a volume's free bytes and compares them with the reserve.
 */
#include "state/disk_guard.h"

#include "platform/disk_space.h"

namespace ovix {

int64_t DiskFreeBytes(const char* path) {
  uint32_t sectors = 0, bytes = 0, free_clusters = 0;
  if (!GetDiskFreeSpaceA(path, &sectors, &bytes, &free_clusters, nullptr)) return -1;
  // Widened before multiplying: 8 × 512 × 1,000,000 free clusters is 4,096,000,000, past 32 bits.
  return static_cast<int64_t>(sectors) * bytes * free_clusters;
}

bool BelowDiskReserve(const char* path) {
  const int64_t free = DiskFreeBytes(path);
  // Unknown space (-1) never counts as below.
  return free >= 0 && free < kDiskReserve;
}

}  // namespace ovix
