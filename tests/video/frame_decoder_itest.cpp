// The decode thread behind the stream receiver, against the simulated camera on loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "apps/camsim/camsim.h"
#include "control/viewer_lifecycle.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"

namespace ovix {
namespace {

using test::WaitFor;

class FrameDecoderLive : public ::testing::Test {
 protected:
  std::shared_ptr<ViewerState> View(const CamsimOptions& options) {
    std::string error;
    EXPECT_TRUE(cam_.Start(options, &error)) << error;
    auto vs = std::make_shared<ViewerState>();
    vs->host.Assign("127.0.0.1");
    vs->port.store(cam_.port());
    vs->video_on.store(1);
    Start(*vs);
    return vs;
  }
  test::TempDriveC drive_;
  Camsim cam_;
};

TEST_F(FrameDecoderLive, ShowsDecodedPicturesAndReportsTheRate) {
  CamsimOptions o;
  o.width = 320;
  o.height = 240;
  o.fps = 25;
  auto vs = View(o);
  ASSERT_TRUE(WaitFor([&] { return vs->status_text.Str().rfind("fps=", 0) == 0; }, 10000))
      << vs->status_text.Str();
  const PictureSlot& shown = vs->pictures[vs->shown_picture.load()];
  EXPECT_EQ(shown.bitmap_info.width.load(), 320);
  EXPECT_EQ(shown.bitmap_info.height.load(), 240);
  EXPECT_EQ(vs->stream_number.load(), cam_.Status().streams.at(0).number);
  EXPECT_NE(vs->current_frame.load(), nullptr);
  Stop(*vs);
  EXPECT_EQ(LiveWorkerCount(*vs), 0);
}

}  // namespace
}  // namespace ovix
