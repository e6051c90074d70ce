#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ovix {
namespace {

namespace fs = std::filesystem;

class ReplacedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ovix-file-io-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir;
};

// The file appears whole with the mode asked for (whatever the umask), in folders made for it,
// and a second write replaces it whole.
TEST_F(ReplacedFiles, ReplaceWritesTheWholeFileWithItsModeInNewFolders) {
  const fs::path path = dir / "a" / "b" / "cameras.toml";
  const mode_t old_mask = umask(0077);
  std::string error;
  const bool first = ReplaceFile(path.string(), "first, longer contents\n", 0644, &error);
  umask(old_mask);
  ASSERT_TRUE(first) << error;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_TRUE(ReplaceFile(path.string(), "second\n", 0600, &error)) << error;
  EXPECT_EQ(Read(path), "second\n");
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), {}), 1)
      << "no temporary file is left beside it";
}

// When the new file cannot take the old one's place, the old one stays as it was and nothing
// is left behind; the reason names the file.
TEST_F(ReplacedFiles, AFailedReplaceLeavesWhatWasThere) {
  const fs::path busy = dir / "settings";
  fs::create_directories(busy / "inside");  // a non-empty folder: rename cannot replace it
  std::string error;
  EXPECT_FALSE(ReplaceFile(busy.string(), "new", 0644, &error));
  EXPECT_NE(error.find(busy.string()), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(busy / "inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
  EXPECT_FALSE(ReplaceFile("", "x", 0644, &error));
}

// A second writer is refused while the first holds the file; once it lets go the file can be
// taken again, emptied.
TEST_F(ReplacedFiles, ASoleWriterKeepsOthersOut) {
  const std::string path = (dir / "rec.avi").string();
  const int first = OpenSoleWriter(path);
  ASSERT_GE(first, 0);
  ASSERT_TRUE(WriteFileAt(first, "abcdef", 6, 4));
  EXPECT_EQ(OpenSoleWriter(path), -1);
  ASSERT_TRUE(TruncateFile(first, 8));
  EXPECT_EQ(Read(path), std::string("\0\0\0\0abcd", 8));
  CloseFile(first);
  const int second = OpenSoleWriter(path);
  ASSERT_GE(second, 0);
  EXPECT_EQ(fs::file_size(path), 0u);
  CloseFile(second);
  EXPECT_EQ(OpenSoleWriter((dir / "no" / "such" / "folder.avi").string()), -1);
}

}  // namespace
}  // namespace ovix
