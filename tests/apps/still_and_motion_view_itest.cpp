// The snapshot method and the motion dialog as a page's script uses them (the dialog with the
// lines a user's actions become), in the viewer's host against the simulated camera.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "apps/camsim/camsim.h"
#include "apps/view/viewer_host.h"
#include "tests/common/jpeg_reference.h"
#include "tests/common/painter_turn.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"
#include "view/still_files.h"

namespace ovix {
namespace {

constexpr int kWaitMs = 20000;

class StillAndMotionScript : public ::testing::Test {
 protected:
  void SetUp() override {
    CamsimOptions o;
    o.width = 320;
    o.height = 240;
    o.auth = "dXNlcjpwdw==";
    ASSERT_TRUE(camera_.Start(o));
    host_.Embed("http://127.0.0.1:" + std::to_string(camera_.port()) +
                "/view.htm?Video=y&Auth=dXNlcjpwdw==");
    host_.Activate(320, 240);
  }
  void TearDown() override { host_.Close(); }

  // Runs the script; its output, or the errors after "errors:".
  std::string Run(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out, err;
    bool interrupted = false;
    if (host_.RunScript(in, "test", out, err, &interrupted) != 0) return "errors: " + err.str();
    return out.str();
  }

  test::TempDriveC drive_;
  Camsim camera_;
  std::ostringstream status_;
  std::atomic<bool> end_{false};
  ViewerHost host_{status_, [this] { return end_.load(); }};
};

TEST_F(StillAndMotionScript, OkSendsTheLimitedSensitivitiesOnce) {
  EXPECT_EQ(Run("MDset_html()\n"
                "get 231\n"
                "get 232\n"
                "set 231 \"abc\"\n"
                "set 232 \"250\"\n"
                "click 1\n"),
            "231 = \"15\"\n232 = \"15\"\n");
  ASSERT_TRUE(camera_.WaitUntil(
      [](const CamsimStatus& s) {
        return s.sensitivity == std::array<int, 2>{0, 99};
      },
      kWaitMs));
  int sent = 0;
  for (const std::string& r : camera_.RequestLog()) {
    sent += r.rfind("vz483-md", 0) == 0 ? 1 : 0;
    if (r.rfind("vz483-md", 0) == 0) {
      EXPECT_EQ(r, "vz483-md-sensitivity0099 Authorization: Basic dXNlcjpwdw== \r\n\r\n");
    }
  }
  EXPECT_EQ(sent, 1);
  // The dialog opens again with the stored values.
  EXPECT_EQ(Run("MDset_html()\nget 231\nget 232\nclick 2\n"), "231 = \"0\"\n232 = \"99\"\n");
}

TEST_F(StillAndMotionScript, CancelSendsNothingAndAWrongIdIsAnErrorNamingIt) {
  const std::string out = Run("MDset_html()\nset 231 \"7\"\nclick 233\nclick 2\n");
  EXPECT_NE(out.find("errors:"), std::string::npos);
  EXPECT_NE(out.find("233"), std::string::npos) << out;
  EXPECT_EQ(Run("MDset_html()\nget 231\nclick 2\n"), "231 = \"15\"\n");
  EXPECT_TRUE(test::HoldsFor(
      [&] {
        for (const std::string& r : camera_.RequestLog()) {
          if (r.rfind("vz483-md", 0) == 0) return false;
        }
        return true;
      },
      300));
}

// The method asks for the snapshot; the next paint saves it. Until the painter does, the test
// takes the painter's turn.
TEST_F(StillAndMotionScript, SnapshotMethodSavesTheShownPictureOnDriveC) {
  ViewerState& vs = host_.control().state();
  ASSERT_TRUE(test::WaitFor(
      [&] { return vs.pictures[vs.shown_picture.load()].jpeg_length.load() > 0; }, kWaitMs));
  EXPECT_EQ(Run("snapshot()\n"), "");
  test::AsPainter(vs, [&] {
    if (vs.snapshot_request.load() == 1) SaveSnapshot(vs);
  });
  host_.Close();
  EXPECT_EQ(drive_.ReadFile("tmp/webcam/index").rfind("count=1&\r\n", 0), 0u);
  const std::string shot = drive_.ReadFile("tmp/webcam/0.jpg");
  int w = 0, h = 0;
  const std::vector<uint8_t> bgr =
      test::TurboDecode(std::vector<uint8_t>(shot.begin(), shot.end()), 0, &w, &h);
  ASSERT_FALSE(bgr.empty());
  EXPECT_EQ(w, 320) << "the camera's picture, not the 160 x 120 placeholder";
  EXPECT_EQ(h, 240);
  EXPECT_TRUE(drive_.ReadFile("tmp/webcam/0(org).jpg").empty()) << "the method saves one file";
}

}  // namespace
}  // namespace ovix
