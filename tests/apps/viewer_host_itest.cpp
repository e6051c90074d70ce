// The container on its own, as a host of several controls would use it: each ViewerHost embeds
// its own control with its own page address and serves its own status lines.
#include "apps/view/viewer_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>

#include "apps/camsim/camsim.h"
#include "tests/common/temp_drive.h"

namespace ovix {
namespace {

TEST(ViewerHost, SeveralHostsInOneProcessEachViewTheirCamera) {
  test::TempDriveC drive;
  constexpr int kHosts = 2;
  Camsim cameras[kHosts];
  std::ostringstream status[kHosts];
  std::atomic<bool> end{false};
  std::unique_ptr<ViewerHost> hosts[kHosts];
  // Host i: label "cami ", camera identifier "Ci". A number named once, as GCC 12 -O3 warns
  // (-Wrestrict, wrongly) about a short literal put before a temporary string.
  const auto n = [](int i) { return std::to_string(i); };
  for (int i = 0; i < kHosts; ++i) {
    CamsimOptions options;
    options.bind_address = "127.0.0." + n(i + 2);
    ASSERT_TRUE(cameras[i].Start(options));
    const std::string number = n(i);
    hosts[i] = std::make_unique<ViewerHost>(
        status[i], [&end] { return end.load(); }, "cam" + number + " ");
    hosts[i]->Embed("http://" + options.bind_address + ":" + n(cameras[i].port()) +
                    "/view.htm?Video=y&webcamID=C" + number);
    EXPECT_EQ(hosts[i]->state().camera_id.Str(), "C" + number);
    hosts[i]->Activate(320, 240);
  }
  for (int i = 0; i < kHosts; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(
        cameras[i].WaitUntil([](const CamsimStatus& s) { return s.frames_sent >= 20; }, 20000));
    // The run loop serves the status line under the host's own label.
    EXPECT_TRUE(hosts[i]->Wait(100));
  }
  // An end request cuts a wait short.
  end = true;
  EXPECT_FALSE(hosts[0]->Wait(60000));
  for (int i = 0; i < kHosts; ++i) {
    hosts[i]->Close();
    EXPECT_FALSE(hosts[i]->control().has_window());
    const std::string number = n(i);
    EXPECT_NE(status[i].str().find("cam" + number + " status: \""), std::string::npos)
        << status[i].str();
    // Each control kept its own camera's settings.
    EXPECT_FALSE(drive.ReadFile("tmp/webcam/C" + number + "index").empty());
  }
}

}  // namespace
}  // namespace ovix
