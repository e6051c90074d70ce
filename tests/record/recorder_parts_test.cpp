// The recorder's small parts: the Save-as path split into its four parts and the follow-on
// names made from them, the picture resampling, and the status box's scrolling log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/dialog.h"
#include "record/avi_sink.h"
#include "record/recorder_reset.h"
#include "record/recorder_status.h"
#include "record/recorder_thread.h"
#include "record/recording_dialog.h"
#include "resources/dialogs.h"

namespace ovix {
namespace {

// SplitRecorderPath splits recorder_path into drive, folder, name and extension, and
// FormFollowOnPath puts them back together with the file number between name and extension. The
// cases show that a dot in a folder is not taken as an extension, that only the last dot in the
// name starts one ("a.b"), that a drive can stand with no folder, and that an empty path gives
// just "01".
TEST(RecorderPath, SplitIntoDriveFolderNameAndExtensionAndNumbered) {
  struct Case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
    const char* first_follow_on;
  } cases[] = {
      {"c:\\tmp\\webcam\\aCAM.avi", "c:", "\\tmp\\webcam\\", "aCAM", ".avi",
       "c:\\tmp\\webcam\\aCAM01.avi"},
      {"d:\\video\\cam.avi", "d:", "\\video\\", "cam", ".avi", "d:\\video\\cam01.avi"},
      {"/home/me/videos/cam.avi", "", "/home/me/videos/", "cam", ".avi",
       "/home/me/videos/cam01.avi"},
      {"c:\\v.1\\cam", "c:", "\\v.1\\", "cam", "", "c:\\v.1\\cam01"},
      {"a.b.avi", "", "", "a.b", ".avi", "a.b01.avi"},
      {"c:cam.avi", "c:", "", "cam", ".avi", "c:cam01.avi"},
      {"", "", "", "", "", "01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto vs = std::make_shared<ViewerState>();
    std::snprintf(vs->recorder.recorder_path, sizeof vs->recorder.recorder_path, "%s", c.path);
    SplitRecorderPath(*vs);
    EXPECT_STREQ(vs->recorder.recorder_drive, c.drive);
    EXPECT_STREQ(vs->recorder.recorder_dir, c.dir);
    EXPECT_STREQ(vs->recorder.recorder_name, c.name);
    EXPECT_STREQ(vs->recorder.recorder_ext, c.ext);
    // FormFollowOnPath overwrites recorder_path from the parts just split; number 1 is written as
    // two digits.
    vs->recorder.recorder_file_number = 1;
    FormFollowOnPath(*vs);
    EXPECT_STREQ(vs->recorder.recorder_path, c.first_follow_on);
  }
}

TEST(RecorderPath, NumbersPassNinetyNineAndAFullLengthPathIsCut) {
  auto vs = std::make_shared<ViewerState>();
  std::snprintf(vs->recorder.recorder_path, sizeof vs->recorder.recorder_path,
                "d:\\video\\cam.avi");
  SplitRecorderPath(*vs);
  // A number past 99 takes as many digits as it needs, so 255 gives "cam255". The counter is a
  // byte, so adding one to 255 gives 0, written "00".
  vs->recorder.recorder_file_number = 255;
  FormFollowOnPath(*vs);
  EXPECT_STREQ(vs->recorder.recorder_path, "d:\\video\\cam255.avi");
  ++vs->recorder.recorder_file_number;  // a byte: wraps
  FormFollowOnPath(*vs);
  EXPECT_STREQ(vs->recorder.recorder_path, "d:\\video\\cam00.avi");

  // 3 + 252 + 4 = 259 characters. The follow-on form is 261 characters, so only its first 259 must
  // stay, ending in "01.a".
  const std::string longest = "c:\\" + std::string(252, 'x') + ".avi";  // 259 characters
  std::snprintf(vs->recorder.recorder_path, sizeof vs->recorder.recorder_path, "%s",
                longest.c_str());
  SplitRecorderPath(*vs);
  vs->recorder.recorder_file_number = 1;
  FormFollowOnPath(*vs);
  EXPECT_EQ(std::string(vs->recorder.recorder_path),
            ("c:\\" + std::string(252, 'x') + "01.avi").substr(0, 259));
}

// Each pixel records where it came from: bytes 0 and 1 hold the low and high byte of its column,
// since widths here reach 720, and byte 2 holds the low byte of its row. A resampled pixel
// therefore shows which source pixel was taken.
std::vector<uint8_t> Picture(int width, int height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &p[(static_cast<size_t>(y) * width + x) * 3];
      px[0] = static_cast<uint8_t>(x);
      px[1] = static_cast<uint8_t>(x >> 8);
      px[2] = static_cast<uint8_t>(y);
    }
  }
  return p;
}

// Nearest neighbour: destination (i, j) shows source row i x sh / dh, column j x sw / dw.
TEST(ResamplePicture, TakesTheNearestRowAndColumnBelow) {
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {{640, 240, 640, 480}, {704, 240, 640, 480}, {720, 288, 640, 480},
               {160, 96, 160, 120},  {320, 240, 160, 120}, {3, 5, 7, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) +
                 "x" + std::to_string(c.dh));
    const std::vector<uint8_t> source = Picture(c.sw, c.sh);
    // One guard byte of 0xEE past dw x dh x 3 bytes reveals any write beyond the destination
    // picture.
    std::vector<uint8_t> out(static_cast<size_t>(c.dw) * c.dh * 3 + 1, 0xEE);
    ResamplePicture(out.data(), source.data(), c.dw, c.dh, c.sw, c.sh);
    EXPECT_EQ(out.back(), 0xEE) << "written past the picture";
    for (int i = 0; i < c.dh; ++i) {
      for (int j = 0; j < c.dw; ++j) {
        const uint8_t* px = &out[(static_cast<size_t>(i) * c.dw + j) * 3];
        // Integer division takes the column below. For example, from 704 to 640 columns,
        // destination column 639 takes source column 639 x 704 / 640 = 702.
        const int x = j * c.sw / c.dw;
        ASSERT_EQ(px[0] | (px[1] << 8), x) << i << "," << j;
        // Compared as a byte because Picture stores only the row's low byte; from 240 to 480 rows,
        // row 479 takes source row 239.
        ASSERT_EQ(px[2], static_cast<uint8_t>(i * c.sh / c.dh)) << i << "," << j;
      }
    }
  }
}

// The status box keeps a scrolling log: past 3072 characters only the last 1024 stay.
TEST(AppendStatus, CutsALongLogToItsLast1024Characters) {
  auto vs = std::make_shared<ViewerState>();
  ResetRecorder(*vs);
  std::string shown;
  // The callback drives the dialog that RunRecordingDialog opens below. Clicking CANCEL at its end
  // makes RunRecordingDialog return kRecordCancel.
  ScopedDialogRunner runner([&](WindowHandle dialog) {
    WindowHandle box = GetDlgItem(dialog, kRecordStatus);
    SetWindowText(box, "");
    std::string expected;
    for (int n = 0; n < 400; ++n) {
      const std::string line = "line " + std::to_string(n) + "\r\n";
      AppendStatus(box, line.c_str());
      // The expected log is trimmed before each append: once it is longer than 3072 characters
      // only its last 1024 are kept, and the new line follows them.
      if (expected.size() > 3072) expected = expected.substr(expected.size() - 1024);
      expected += line;
      // The buffer is large enough for the longest log, which is 3072 characters plus one line of
      // at most 10.
      char text[5000];
      GetWindowText(box, text, sizeof text);
      ASSERT_EQ(text, expected) << "after line " << n;
    }
    shown = expected;
    ClickDialogItem(dialog, kRecordCancel);
  });
  EXPECT_EQ(RunRecordingDialog(*vs), kRecordCancel);
  // Right after a trim the log is 1024 characters, and it never grows past 3072 plus the line that
  // crosses the limit, which fits within 16 more.
  EXPECT_LE(shown.size(), 3072u + 16u);
  EXPECT_EQ(shown.substr(shown.size() - 10), "line 399\r\n");
}

}  // namespace
}  // namespace ovix
