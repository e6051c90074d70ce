// Free disk space as the recorder asks for it: measured through statvfs, or injected for tests.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <optional>

#include "platform/disk_space.h"
#include "tests/common/temp_drive.h"

namespace ovix {
namespace {

// Multiplies sectors per cluster, bytes per sector and free clusters into a byte count; a failed
// query gives nullopt rather than zero, so callers can tell "no room" from "cannot tell".
std::optional<uint64_t> FreeBytes(const char* root) {
  uint32_t spc = 0, bps = 0, free_clusters = 0, total = 0;
  if (!GetDiskFreeSpaceA(root, &spc, &bps, &free_clusters, &total)) return std::nullopt;
  return uint64_t{spc} * bps * free_clusters;
}

// Every injected value must come back no larger than injected and at least at_least; for 40 TiB
// the case accepts as little as 16 TiB less 4096.
TEST(DiskSpace, InjectedValuesComeBackAsClustersAndNest) {
  const uint64_t tib = uint64_t{1} << 40;
  struct Case {
    uint64_t injected;
    uint64_t at_least;
  };
  for (const Case c :
       {Case{0, 0}, Case{1048575, 1048575}, Case{1048576, 1048576}, Case{2001048577, 2001048577},
        Case{5 * tib + 123, 5 * tib - 4096}, Case{40 * tib, 16 * tib - 4096}}) {
    SCOPED_TRACE(c.injected);
    DiskFreeSpaceOverride injected(c.injected);
    const std::optional<uint64_t> got = FreeBytes("c:");
    ASSERT_TRUE(got.has_value());
    EXPECT_LE(*got, c.injected);  // never more than there is
    EXPECT_GE(*got, c.at_least);
  }
  {
    DiskFreeSpaceOverride outer(5000);
    {
      // The inner override makes the query fail; once it leaves scope the outer 5000 applies
      // again.
      DiskFreeSpaceOverride cannot_tell(std::nullopt);
      EXPECT_FALSE(FreeBytes("c:").has_value());
    }
    EXPECT_EQ(FreeBytes("c:"), 5000u);
  }
}

TEST(DiskSpace, MeasuresTheVolumeOfAFolderNotMadeYet) {
  test::TempDriveC drive;
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(drive.root().c_str(), &vfs), 0);
  // f_bavail times f_frsize is the space an ordinary process may use.
  const uint64_t expected = uint64_t{vfs.f_bavail} * vfs.f_frsize;
  for (const char* root : {"c:", "c:\\", "c:\\video\\not\\made\\yet"}) {
    SCOPED_TRACE(root);
    const std::optional<uint64_t> got = FreeBytes(root);
    ASSERT_TRUE(got.has_value());
    // Other programs write meanwhile; sectors round down.
    EXPECT_NEAR(static_cast<double>(*got), static_cast<double>(expected), 64.0 * (1 << 20));
  }
  uint32_t total = 0;
  // Only the total count is asked for; the null outputs must still let the call succeed.
  EXPECT_TRUE(GetDiskFreeSpaceA(drive.root().c_str(), nullptr, nullptr, nullptr, &total));
  EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace ovix
