#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/common/temp_drive.h"

namespace ovix {
namespace {

// Names that reach file names from outside (the camera identifier comes from the page address)
// must not lead out of the drive: ".." at the drive's root stays there, with either separator.
TEST(DrivePaths, DotsResolveInsideTheDriveWithBothSeparators) {
  test::TempDriveC drive;
  const std::string root = drive.root();
  struct Case {
    const char* path;
    const char* inside;  // expected native path relative to the drive's root
  } cases[] = {
      {"c:\\tmp\\webcam\\../../../evilindex", "/evilindex"},
      {"c:\\tmp\\webcam\\..\\..\\..\\evilindex", "/evilindex"},
      {"c:\\tmp\\webcam\\../../../../../../../../etc/passwd", "/etc/passwd"},
      {"c:\\tmp\\webcam\\..\\..\\..\\..\\..\\..\\..\\..\\etcindex", "/etcindex"},
      {"c:\\tmp\\webcam\\..\\/..\\/..\\/evil.jpg", "/evil.jpg"},
      {"c:\\..", ""},
      {"c:\\..\\", "/"},
      {"c:..\\a", "/a"},
      {"C:/../../a/./b//c", "/a/b/c"},
      {"c:\\tmp\\.\\webcam\\..\\webmd\\3.jpg", "/tmp/webmd/3.jpg"},
      {"c:\\tmp\\webcam\\...index", "/tmp/webcam/...index"},  // only . and .. are special
      {"c:\\tmp\\webcam\\", "/tmp/webcam/"},
      {"c:\\tmp\\webcam\\0CAM.jpg", "/tmp/webcam/0CAM.jpg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NativePath(c.path), root + c.inside) << c.path;
  }
  // Paths without a drive are the system's own and pass unchanged.
  EXPECT_EQ(NativePath("/tmp/x/../y"), "/tmp/x/../y");
}

TEST(DrivePaths, AFileNamedWithDotsIsWrittenInsideTheDrive) {
  test::TempDriveC drive;
  const std::filesystem::path outside =
      std::filesystem::path(drive.root()).parent_path() / "ovix-paths-test-evilindex";
  std::filesystem::remove(outside);
  FILE* f = OpenFile("c:\\tmp\\webcam\\../../../ovix-paths-test-evilindex", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
  EXPECT_FALSE(std::filesystem::exists(outside));
  std::filesystem::remove(outside);
  EXPECT_EQ(drive.ReadFile("ovix-paths-test-evilindex"), "x");
  EXPECT_TRUE(CreateDirectory("c:\\..\\..\\made"));
  EXPECT_TRUE(std::filesystem::is_directory(drive.Path("made")));
}

}  // namespace
}  // namespace ovix
