#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <atomic>
#include <string>

#include "platform/paths.h"

namespace ovix {

namespace {

// kNone: ask the file system; kFail: report failure; otherwise the injected free bytes.
constexpr int64_t kNone = -1;
constexpr int64_t kFail = -2;
std::atomic<int64_t> g_override{kNone};

bool Measure(const char* root, uint64_t* free_bytes, uint64_t* total_bytes) {
  std::string native = NativePath(root);
  if (native.empty()) native.push_back('.');
  for (;;) {
    struct statvfs vfs {};
    if (statvfs(native.c_str(), &vfs) == 0) {
      *free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
      *total_bytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
      return true;
    }
    // The folder may not have been made yet: measure the nearest one that exists.
    const size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) {
      if (native == ".") return false;
      native.assign(1, '.');
      continue;
    }
    native.resize(slash == 0 ? 1 : slash);
  }
}

}  // namespace

bool GetDiskFreeSpaceA(const char* root, uint32_t* sectors_per_cluster, uint32_t* bytes_per_sector,
                       uint32_t* free_clusters, uint32_t* total_clusters) {
  uint64_t free_bytes = 0;
  uint64_t total_bytes = 0;
  const int64_t injected = g_override.load();
  if (injected == kFail) return false;
  if (injected >= 0) {
    free_bytes = total_bytes = static_cast<uint64_t>(injected);
  } else if (!Measure(root, &free_bytes, &total_bytes)) {
    return false;
  }
  // One sector per cluster and the smallest power-of-two sector that lets the counts fit 32 bits
  // (exact below 4 GiB, rounded down above), capped at 4 KiB sectors.
  uint32_t sector = 1;
  while (sector < 4096 && total_bytes / sector > UINT32_MAX) sector *= 2;
  const auto clusters = [sector](uint64_t bytes) {
    const uint64_t n = bytes / sector;
    return static_cast<uint32_t>(n > UINT32_MAX ? UINT32_MAX : n);
  };
  if (sectors_per_cluster != nullptr) *sectors_per_cluster = 1;
  if (bytes_per_sector != nullptr) *bytes_per_sector = sector;
  if (free_clusters != nullptr) *free_clusters = clusters(free_bytes);
  if (total_clusters != nullptr) *total_clusters = clusters(total_bytes);
  return true;
}

DiskFreeSpaceOverride::DiskFreeSpaceOverride(std::optional<uint64_t> free_bytes)
    : previous_(g_override.exchange(
          free_bytes ? static_cast<int64_t>(*free_bytes > INT64_MAX ? INT64_MAX : *free_bytes)
                     : kFail)) {}

DiskFreeSpaceOverride::~DiskFreeSpaceOverride() {
  g_override.store(previous_);
}

}  // namespace ovix
