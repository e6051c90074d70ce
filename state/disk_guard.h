#pragma once
// The free space the viewer's writers leave on a drive: a recording ends, and motion pictures
// stop, before the last MiB is used.
#include <cstdint>

namespace ovix {

constexpr int64_t kDiskReserve = 1048576;

// Free bytes on the volume that holds a control path ("c:\tmp\webmd", "d:", "/srv/video"),
// measured at its nearest existing folder; -1 when the platform cannot tell.
int64_t DiskFreeBytes(const char* path);

// True when the volume is known to have less than the reserve free.
bool BelowDiskReserve(const char* path);

}  // namespace ovix
