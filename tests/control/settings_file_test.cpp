/*
 * Tests the nine-entry settings table in `ViewerState`. `ParseSettingsText` fills it from
 * `name=value&` text with the default text appended. `LoadOrSaveSettings` reads the table from, or
 * writes it to, a file named by `camera_id` plus "index" under `tmp/webcam` on a temporary C
 * drive. As these tests use it, a call with `video_on` 1 loads, and a call after `stop_flag` is
 * set saves. The tests cover the read-length limit, fallback to defaults, a full round trip, a
 * save that fails part way, and folder creation.
 */
#include "control/settings_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "tests/common/file_size_limit.h"
#include "tests/common/temp_drive.h"

namespace ovix {
namespace {

// One expected table row: the entry's name and its value.
struct Expected {
  const char* name;
  int value;
};

// Rows are compared in order by index, so the table's order matters as well as its contents.
void ExpectTable(const ViewerState& vs, std::initializer_list<Expected> rows) {
  int i = 0;
  for (const Expected& row : rows) {
    EXPECT_STREQ(vs.settings_names[i], row.name) << "entry " << i;
    EXPECT_EQ(vs.settings_values[i].load(), row.value) << row.name;
    ++i;
  }
  // After nine rows `i` is 9, and an empty name there shows that the table holds no tenth entry.
  EXPECT_EQ(vs.settings_names[i][0], 0) << "the table ends after the nine entries";
}

// A file as long as is ever read still leaves room for the whole default text: every entry the
// file lacks takes its default (and nothing is written past the text buffer).
TEST(SettingsFile, FileOfTheLongestReadStillGetsEveryDefault) {
  test::TempDriveC drive;
  auto vs = std::make_shared<ViewerState>();
  vs->video_on.store(1);
  // The 10143 bytes of 'x' name no entry, so all nine values must come from the default text that
  // follows.
  drive.WriteFile("tmp/webcam/index", std::string(10143, 'x'));
  LoadOrSaveSettings(*vs);
  const std::pair<const char*, int> defaults[] = {
      {"count", 0},      {"countmd", 0}, {"brightness", 45}, {"contrast", 60}, {"saturation", 65},
      {"sharpness", 80}, {"smooth", 0},  {"rotate", 0},      {"awb", 0},
  };
  for (const auto& [name, value] : defaults) {
    const int i = FindSetting(*vs, name);
    // Stops the test before a missing name, found as a negative index, is used to index the table.
    ASSERT_GE(i, 0) << name;
    EXPECT_EQ(vs->settings_values[i].load(), value) << name;
  }
}

TEST(SettingsText, FileValuesWinAndMissingOnesTakeDefaults) {
  struct Case {
    const char* file;
    // Only these three entries vary between cases, while the other six always take their defaults;
    // a value such as "abc" reads as 0.
    int count, countmd, brightness;
  } cases[] = {
      {"", 0, 0, 45},
      {"brightness=70&\r\n", 0, 0, 70},
      {"count=7&\r\ncountmd=9&\r\nbrightness=-3&\r\n", 7, 9, -3},
      // "count" is first found inside "countmd": the value is read from "d=5" and is 0.
      {"countmd=5&\r\ncount=3&\r\n", 0, 5, 45},
      {"brightness=abc&", 0, 0, 0},
      {"junk without ampersand brightness=12", 0, 0, 12},  // the defaults supply the '&'
  };
  for (const Case& c : cases) {
    auto vs = std::make_shared<ViewerState>();
    // The defaults come after the file text, and each name takes its first occurrence, so values
    // in the file win.
    std::string text = std::string(c.file) + DefaultSettingsText();
    ParseSettingsText(*vs, text.c_str());
    SCOPED_TRACE(c.file);
    ExpectTable(*vs, {{"count", c.count},
                      {"countmd", c.countmd},
                      {"brightness", c.brightness},
                      {"contrast", 60},
                      {"saturation", 65},
                      {"sharpness", 80},
                      {"smooth", 0},
                      {"rotate", 0},
                      {"awb", 0}});
  }
}

TEST(SettingsFile, LoadAndSaveRoundTripOnlyWithVideoOnExactlyOne) {
  test::TempDriveC drive;
  auto vs = std::make_shared<ViewerState>();
  vs->camera_id.Assign("CAM");
  vs->video_on.store(1);
  // The file name is `camera_id` "CAM" plus "index"; "other" is not a table entry and is absent
  // from the saved text.
  drive.WriteFile("tmp/webcam/CAMindex", "brightness=70&\r\nother=1&\r\n");
  LoadOrSaveSettings(*vs);
  EXPECT_EQ(vs->settings_values[FindSetting(*vs, "brightness")].load(), 70);
  vs->settings_values[FindSetting(*vs, "count")].store(12);
  // With `stop_flag` set, the next call writes the table instead of reading it.
  vs->stop_flag.store(1);
  LoadOrSaveSettings(*vs);
  // All nine entries are saved in table order, each as `name=value&` and CRLF, with the changed
  // count of 12.
  EXPECT_EQ(drive.ReadFile("tmp/webcam/CAMindex"),
            "count=12&\r\ncountmd=0&\r\nbrightness=70&\r\ncontrast=60&\r\nsaturation=65&\r\n"
            "sharpness=80&\r\nsmooth=0&\r\nrotate=0&\r\nawb=0&\r\n");

  auto other = std::make_shared<ViewerState>();
  // With an empty `camera_id`, the file would be plain `index`, and it must not appear.
  other->video_on.store(2);
  LoadOrSaveSettings(*other);
  EXPECT_EQ(other->settings_names[0][0], 0) << "video_on 2 neither loads nor saves";
  EXPECT_FALSE(std::filesystem::exists(drive.Path("tmp/webcam/index")));
}

// A save that cannot be written whole (a full disk: writes past a few bytes fail) leaves the
// previous file as it was, and no temporary beside it.
TEST(SettingsFile, SaveThatCannotBeWrittenKeepsThePreviousFile) {
  test::TempDriveC drive;
  auto vs = std::make_shared<ViewerState>();
  vs->camera_id.Assign("CAM");
  vs->video_on.store(1);
  const std::string before = "count=7&\r\ncountmd=3&\r\nbrightness=70&\r\n";
  drive.WriteFile("tmp/webcam/CAMindex", before);
  LoadOrSaveSettings(*vs);
  vs->settings_values[FindSetting(*vs, "count")].store(8);
  vs->stop_flag.store(1);
  {
    // Writes past 16 bytes fail inside this scope; `ok()` confirms the limit took effect.
    test::FileSizeLimit full(16);
    ASSERT_TRUE(full.ok());
    LoadOrSaveSettings(*vs);
  }
  EXPECT_EQ(drive.ReadFile("tmp/webcam/CAMindex"), before);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(drive.Path("tmp/webcam"))) {
    // Any leftover temporary whose name starts with `CAMindex` would make this count 2.
    files += e.path().filename().string().starts_with("CAMindex") ? 1 : 0;
  }
  EXPECT_EQ(files, 1u);
}

TEST(SettingsFile, MissingFileMakesFoldersAndMdpcMakesTheMotionFolder) {
  test::TempDriveC drive;
  auto vs = std::make_shared<ViewerState>();
  vs->video_on.store(1);
  vs->mdpc.store('y');
  LoadOrSaveSettings(*vs);
  EXPECT_TRUE(std::filesystem::is_directory(drive.Path("tmp/webcam")));
  // `mdpc` 'y' also makes the `tmp/webmd` folder.
  EXPECT_TRUE(std::filesystem::is_directory(drive.Path("tmp/webmd")));
  EXPECT_EQ(vs->settings_values[FindSetting(*vs, "sharpness")].load(), 80);
}

TEST(SettingsFile, OnlyTheFirst10143BytesOfTheFileAreRead) {
  test::TempDriveC drive;
  auto vs = std::make_shared<ViewerState>();
  vs->video_on.store(1);
  // 10137 spaces plus the 6 characters of "awb=9&" end exactly at byte 10143, so `contrast` lies
  // past the limit and keeps its default of 60.
  std::string file(10143 - 6, ' ');
  file += "awb=9&";       // ends exactly at the limit: read
  file += "contrast=1&";  // beyond the limit: never seen
  drive.WriteFile("tmp/webcam/index", file);
  LoadOrSaveSettings(*vs);
  EXPECT_EQ(vs->settings_values[FindSetting(*vs, "awb")].load(), 9);
  EXPECT_EQ(vs->settings_values[FindSetting(*vs, "contrast")].load(), 60);
}

}  // namespace
}  // namespace ovix
