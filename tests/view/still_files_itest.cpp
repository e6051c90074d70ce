// Still files of a running viewer that views the simulated camera. Until the painter saves them
// on its own, the test takes the painter's turn when a shown frame carries the camera's motion
// mark, or a snapshot is pending, and saves as the painter would; with the painter in place the
// same test holds, whoever saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apps/camsim/camsim.h"
#include "control/settings_file.h"
#include "control/viewer_lifecycle.h"
#include "tests/common/case_name.h"
#include "tests/common/jpeg_reference.h"
#include "tests/common/painter_turn.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"
#include "view/still_files.h"

namespace ovix {
namespace {

using test::PrintTo;  // cases show as their names

namespace fs = std::filesystem;
constexpr int kWaitMs = 20000;

struct MotionCase {
  const char* name;
  char mdpc;
  bool folder;  // c:\tmp\webmd exists at Start
};

class RunningViewerTest : public ::testing::Test {
 protected:
  void StartViewer(char mdpc, int fps = 25) {
    CamsimOptions o;
    o.width = 320;
    o.height = 240;
    o.fps = fps;
    o.motion_every_ms = 150;
    ASSERT_TRUE(sim_.Start(o));
    vs_->video_on.store(1);
    vs_->host.Assign("127.0.0.1");
    vs_->port.store(sim_.port());
    vs_->camera_id.Assign("M");
    vs_->mdpc.store(mdpc);
    Start(*vs_);
  }
  void TearDown() override {
    Stop(*vs_);
    sim_.Stop();
  }
  int32_t Counter(const char* name) const {
    const int i = FindSetting(*vs_, name);
    return i >= 0 ? vs_->settings_values[i].load() : -1;
  }
  // Motion pictures until countmd reaches `until`.
  bool SaveMotionPicturesUntil(int32_t until) {
    return test::WaitFor(
        [&] {
          if (vs_->motion_event.load() == 1) {
            test::AsPainter(*vs_, [&] {
              if (vs_->motion_event.load() != 1) return;
              SaveMotionPicture(*vs_);
              vs_->motion_event.store(0);
            });
          }
          return Counter("countmd") >= until;
        },
        kWaitMs);
  }

  test::TempDriveC drive_;
  Camsim sim_;
  std::shared_ptr<ViewerState> vs_ = std::make_shared<ViewerState>();
};

class RunningViewer : public RunningViewerTest, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(RunningViewer, MotionMarkedFramesAreSavedWhereTheFolderExistsAndAlwaysCounted) {
  const MotionCase& c = GetParam();
  if (c.folder) fs::create_directories(drive_.Path("tmp/webmd"));
  drive_.WriteFile("tmp/webcam/Mindex", "countmd=20&\r\n");
  StartViewer(c.mdpc);
  ASSERT_TRUE(SaveMotionPicturesUntil(23));
  Stop(*vs_);
  const int32_t end = Counter("countmd");
  const bool saved = c.folder || c.mdpc == 'y';
  for (int m = 20; m <= end; ++m) {
    const std::string name = "tmp/webmd/" + std::to_string(m) + "Mmd.jpg";
    ASSERT_EQ(fs::exists(drive_.Path(name)), saved && m < end) << name;
    if (!saved || m == end) continue;
    const std::string bytes = drive_.ReadFile(name);
    int w = 0, h = 0;
    EXPECT_FALSE(
        test::TurboDecode(std::vector<uint8_t>(bytes.begin(), bytes.end()), 0, &w, &h).empty());
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
  }
  const std::string index = drive_.ReadFile("tmp/webcam/Mindex");
  EXPECT_NE(index.find("countmd=" + std::to_string(end) + "&\r\n"), std::string::npos) << index;
}

INSTANTIATE_TEST_SUITE_P(Folders, RunningViewer,
                         ::testing::Values(MotionCase{"MdpcMakesTheFolder", 'y', false},
                                           MotionCase{"FolderMadeByTheUser", 'n', true},
                                           MotionCase{"NoFolder", 'n', false}),
                         test::CaseName());

}  // namespace
}  // namespace ovix

namespace ovix {
namespace {

// A snapshot with source of a running viewer: the camera's JPEG of the shown picture beside its
// re-encoding, both readable and of the same picture.
TEST_F(RunningViewerTest, SnapshotWithSourceOfTheShownFrame) {
  StartViewer('n', 5);
  // Neutral picture filters, so the snapshot is the camera's picture as decoded.
  for (const auto& [name, value] :
       {std::pair{"brightness", 50}, {"contrast", 50}, {"saturation", 50}, {"sharpness", 0}}) {
    const int i = FindSetting(*vs_, name);
    ASSERT_GE(i, 0) << name;
    vs_->settings_values[i].store(value);
  }
  // Two more pictures shown: the one on screen was decoded with the neutral filters.
  int flips = 0;
  uint8_t last = vs_->shown_picture.load();
  ASSERT_TRUE(test::WaitFor(
      [&] {
        if (vs_->shown_picture.load() != last) {
          last = vs_->shown_picture.load();
          ++flips;
        }
        const PictureSlot& shown = vs_->pictures[last];
        return flips >= 2 && shown.jpeg_length.load() > 0 && shown.bitmap_info.width.load() == 320;
      },
      kWaitMs));
  vs_->snapshot_with_source.store(1);
  vs_->snapshot_request.store(1);
  test::AsPainter(*vs_, [&] {
    if (vs_->snapshot_request.load() == 1) SaveSnapshot(*vs_);
  });
  ASSERT_TRUE(test::WaitFor([&] { return Counter("count") == 1; }, kWaitMs));
  const std::string org = drive_.ReadFile("tmp/webcam/0M(org).jpg");
  const std::string shot = drive_.ReadFile("tmp/webcam/0M.jpg");
  // The camera's own file: its information segment (APP4, length 433) right after SOI.
  ASSERT_GT(org.size(), 8u);
  EXPECT_EQ(org.substr(0, 6), std::string("\xFF\xD8\xFF\xE4\x01\xB1", 6));
  EXPECT_EQ(org.substr(org.size() - 2), "\xFF\xD9");
  const auto a = test::TurboDecode(std::vector<uint8_t>(org.begin(), org.end()), 0);
  const auto b = test::TurboDecode(std::vector<uint8_t>(shot.begin(), shot.end()), 0);
  ASSERT_EQ(a.size(), 320u * 240 * 3);
  EXPECT_GT(test::Psnr(a, b), 30.0);
}

}  // namespace
}  // namespace ovix
