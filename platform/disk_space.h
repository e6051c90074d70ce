#pragma once
// Free space on the volume that holds a drive, a folder or a file, in the shape of the platform
// call the recorder makes: sectors per cluster x bytes per sector x free clusters.
#include <cstdint>
#include <optional>

namespace ovix {

// root: "c:", "c:\", any Windows or POSIX path; a path that does not exist yet is measured at
// its nearest existing parent folder. Null or empty: the current folder. Any result pointer may
// be null. The product is exact below 4 GiB, rounded down to whole sectors (of up to 4 KiB)
// above, and capped at 16 TiB: never more than the true free space. False when it cannot tell.
bool GetDiskFreeSpaceA(const char* root, uint32_t* sectors_per_cluster, uint32_t* bytes_per_sector,
                       uint32_t* free_clusters, uint32_t* total_clusters);

// Test seam: while an object lives, GetDiskFreeSpaceA reports the given free bytes (and as many
// total bytes), or fails when given nullopt. Objects nest; each restores what it found.
class DiskFreeSpaceOverride {
 public:
  explicit DiskFreeSpaceOverride(std::optional<uint64_t> free_bytes);
  ~DiskFreeSpaceOverride();
  DiskFreeSpaceOverride(const DiskFreeSpaceOverride&) = delete;
  DiskFreeSpaceOverride& operator=(const DiskFreeSpaceOverride&) = delete;

 private:
  int64_t previous_;
};

}  // namespace ovix
