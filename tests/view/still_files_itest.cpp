// Still files of a running viewer that views the simulated camera. Until the painter calls
// SaveMotionPicture and SaveSnapshot on every frame, the test calls them where the painter would:
// when a frame with the camera's motion mark has been shown, and when a snapshot is requested.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "apps/camsim/camsim.h"
#include "control/settings_file.h"
#include "control/viewer_lifecycle.h"
#include "tests/common/jpeg_reference.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"
#include "view/still_files.h"

namespace ovix {
namespace {

namespace fs = std::filesystem;
constexpr int kWaitMs = 20000;

struct MotionCase {
  const char* name;
  char mdpc;
  bool folder;  // c:\tmp\webmd exists at Start
};
void PrintTo(const MotionCase& c, std::ostream* os) {
  *os << c.name;
}

class RunningViewer : public ::testing::TestWithParam<MotionCase> {
 protected:
  void StartViewer(char mdpc) {
    CamsimOptions o;
    o.width = 320;
    o.height = 240;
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
  // Waits for a shown frame that carries the motion mark and saves it as the painter does.
  bool SaveNextMotionPicture() {
    if (!test::WaitFor([&] { return vs_->motion_event.load() == 1; }, kWaitMs)) return false;
    SaveMotionPicture(*vs_);
    vs_->motion_event.store(0);
    return true;
  }

  test::TempDriveC drive_;
  Camsim sim_;
  std::shared_ptr<ViewerState> vs_ = std::make_shared<ViewerState>();
};

TEST_P(RunningViewer, MotionMarkedFramesAreSavedWhereTheFolderExistsAndAlwaysCounted) {
  const MotionCase& c = GetParam();
  if (c.folder) fs::create_directories(drive_.Path("tmp/webmd"));
  drive_.WriteFile("tmp/webcam/Mindex", "countmd=20&\r\n");
  StartViewer(c.mdpc);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SaveNextMotionPicture()) << i;
  Stop(*vs_);
  const bool saved = c.folder || c.mdpc == 'y';
  for (int m = 20; m < 23; ++m) {
    const std::string path = drive_.Path("tmp/webmd/" + std::to_string(m) + "Mmd.jpg");
    ASSERT_EQ(fs::exists(path), saved) << path;
    if (!saved) continue;
    const std::string bytes = drive_.ReadFile("tmp/webmd/" + std::to_string(m) + "Mmd.jpg");
    int w = 0, h = 0;
    EXPECT_FALSE(
        test::TurboDecode(std::vector<uint8_t>(bytes.begin(), bytes.end()), 0, &w, &h).empty());
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
  }
  EXPECT_FALSE(fs::exists(drive_.Path("tmp/webmd/23Mmd.jpg")));
  EXPECT_NE(drive_.ReadFile("tmp/webcam/Mindex").find("countmd=23&\r\n"), std::string::npos)
      << drive_.ReadFile("tmp/webcam/Mindex");
}

INSTANTIATE_TEST_SUITE_P(Folders, RunningViewer,
                         ::testing::Values(MotionCase{"MdpcMakesTheFolder", 'y', false},
                                           MotionCase{"FolderMadeByTheUser", 'n', true},
                                           MotionCase{"NoFolder", 'n', false}),
                         [](const ::testing::TestParamInfo<MotionCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace ovix
