// ovix-tool's input handling: bounded reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/tool/input_file.h"
#include "tests/common/temp_drive.h"

namespace ovix::tool {
namespace {

using Bytes = std::vector<uint8_t>;

// The limit is inclusive: a file of exactly 1000 bytes reads whole at a limit of 1000 and is
// refused at 999, and the refused read leaves data empty instead of keeping the 1000 bytes read
// before.
TEST(ReadInputFile, StopsAtTheLimitWithAReason) {
  test::TempDriveC dir;
  const std::string path = dir.root() + "/in";
  std::ofstream(path, std::ios::binary) << std::string(1000, 'x');
  Bytes data;
  std::string error;
  EXPECT_TRUE(ReadInputFile(path, 1000, &data, &error)) << error;
  EXPECT_EQ(data.size(), 1000u);
  EXPECT_FALSE(ReadInputFile(path, 999, &data, &error));
  EXPECT_EQ(error, "larger than 999 bytes, more than this command reads");
  EXPECT_TRUE(data.empty());

  const struct {
    std::string path;
    const char* reason;
  } refused[] = {
      {"/dev/zero", "larger than 16 MiB"},
      {dir.root(), "is a directory"},
      {dir.root() + "/missing", "cannot open: No such file or directory"},
      {path + "/below-a-file", "cannot open: Not a directory"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    // Every refused path gets the same 16 MiB limit (16 << 20 bytes). /dev/zero never ends, so
    // only the limit stops it. Only the start of each error is compared, because the open failures
    // end with the system's own message.
    EXPECT_FALSE(ReadInputFile(r.path, size_t{16} << 20, &data, &error));
    EXPECT_EQ(error.rfind(r.reason, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace ovix::tool
