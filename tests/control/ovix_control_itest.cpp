#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "apps/camsim/camsim.h"
#include "control/ovix_control.h"
#include "control/ovix_dispatch.h"
#include "control/viewer_lifecycle.h"
#include "tests/common/temp_drive.h"

namespace ovix {
namespace {

// The container moniker's display name of this site is the given address, which is where the
// control reads its host, port and webcamID from.
std::shared_ptr<ClientSite> SiteFor(const std::string& address) {
  return std::make_shared<PageClientSite>(Bstr::FromUtf8(address));
}

// A new dispatch table is built for each call; an unknown name returns DISP_E_UNKNOWNNAME without
// invoking anything, otherwise the member is invoked as a method with no arguments and no result.
HRESULT CallByName(COvix& control, const char16_t* name) {
  DispatchTable d = MakeOvixDispatch(control);
  DISPID id = DISPID_UNKNOWN;
  if (Failed(d.GetIDOfName(name, &id))) return DISP_E_UNKNOWNNAME;
  return d.Invoke(id, DISPATCH_METHOD, {}, nullptr);
}

// Counts newline characters only, so text with nine lines and no final newline does not pass.
bool NineLines(const std::string& text) {
  return std::count(text.begin(), text.end(), '\n') == 9;
}

class OvixOnLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    CamsimOptions options;
    // The page address below uses the same host, so the control's host must come out as 127.0.0.7.
    options.bind_address = "127.0.0.7";
    ASSERT_TRUE(camera_.Start(options));
    page_ = "http://127.0.0.7:" + std::to_string(camera_.port()) + "/view.htm?Video=y";
  }
  test::TempDriveC drive_;
  Camsim camera_;
  std::string page_;
};

TEST_F(OvixOnLoopback, PageAddressLeadsTheViewerToTheCamera) {
  COvix control;
  control.SetClientSite(SiteFor(page_));
  EXPECT_EQ(control.state().host.Str(), "127.0.0.7");
  control.CreateControlWindow(640, 480);
  // A stream opened on the camera shows that the viewer connected to the port taken from the page
  // address; WaitUntil gives up after 10000 ms.
  EXPECT_TRUE(camera_.WaitUntil([](const CamsimStatus& s) { return !s.streams.empty(); }, 10000));
  control.DestroyControlWindow();
  // Destroying the window stops the viewer and leaves none of its workers running.
  EXPECT_EQ(LiveWorkerCount(control.state()), 0);
  // The stop saved the settings of the camera without an identifier.
  EXPECT_EQ(drive_.ReadFile("tmp/webcam/index").substr(0, 9), "count=0&\r");
}

TEST_F(OvixOnLoopback, TwoControlsShareTheProcessCounterAndLocks) {
  // Other tests in the process may have left viewers counted, so counts are compared with this
  // starting value.
  const int base = Viewers().running_viewers.load();
  auto first = std::make_unique<COvix>();
  COvix second;
  // Instance numbers come from one counter for the process and wrap at 255.
  EXPECT_EQ(second.instance_number(), (first->instance_number() + 1) % 255);
  // The webcamID in each address prefixes that viewer's index file name, as in ONEindex and
  // TWOindex.
  first->SetClientSite(SiteFor(page_ + "&webcamID=ONE"));
  second.SetClientSite(SiteFor(page_ + "&webcamID=TWO"));
  first->CreateControlWindow(320, 240);
  second.CreateControlWindow(320, 240);
  EXPECT_EQ(Viewers().running_viewers.load(), base + 2);
  EXPECT_NE(Viewers().paint_lock.load(), nullptr);

  // Destroying the first window stops only the first viewer.
  first.reset();
  // Stopping one viewer lowers the shared count by one and keeps the shared paint lock while
  // another viewer runs.
  EXPECT_EQ(Viewers().running_viewers.load(), base + 1);
  EXPECT_NE(Viewers().paint_lock.load(), nullptr);
  EXPECT_NE(second.state().receiver_thread.load(), nullptr);
  EXPECT_EQ(second.state().stop_flag.load(), 0);
  EXPECT_EQ(NineLines(drive_.ReadFile("tmp/webcam/ONEindex")), true);

  second.DestroyControlWindow();
  EXPECT_EQ(Viewers().running_viewers.load(), base);
  // The paint lock is released only when no viewer is left, so this holds only when the test began
  // with none.
  if (base == 0) {
    EXPECT_EQ(Viewers().paint_lock.load(), nullptr);
  }
  EXPECT_EQ(NineLines(drive_.ReadFile("tmp/webcam/TWOindex")), true);
}

TEST_F(OvixOnLoopback, AViewerStartedByScriptStopsWithItsControl) {
  const int base = Viewers().running_viewers.load();
  {
    COvix control;
    control.SetClientSite(SiteFor(page_));
    // Start called by script runs a viewer without a window; leaving the scope destroys the
    // control, which must stop that viewer too.
    EXPECT_EQ(CallByName(control, u"Start"), S_OK);
    EXPECT_EQ(Viewers().running_viewers.load(), base + 1);
    EXPECT_NE(control.state().receiver_thread.load(), nullptr);
  }
  EXPECT_EQ(Viewers().running_viewers.load(), base);
}

TEST_F(OvixOnLoopback, MotorMethodsSendOneCommandEach) {
  COvix control;
  control.SetClientSite(SiteFor(page_));
  EXPECT_EQ(CallByName(control, u"Motor_center"), S_OK);
  EXPECT_EQ(CallByName(control, u"Motor_up"), S_OK);
  // Motor commands reach the camera from the viewer's own sending, so the test waits for both
  // before reading the status.
  EXPECT_TRUE(
      camera_.WaitUntil([](const CamsimStatus& s) { return s.motor_commands.size() >= 2; }, 10000));
  const CamsimStatus status = camera_.Status();
  ASSERT_EQ(status.motor_commands.size(), 2u);
  EXPECT_EQ(status.motor_commands[0], "center");
  EXPECT_EQ(status.motor_commands[1], "up");
  // The first request the camera saw is the bare text for the center command, ended by a blank
  // line.
  EXPECT_EQ(status.requests.front(), "GET /cgi-bin/Motor-center\r\n\r\n");

  // A camera that cannot be reached is not reported.
  camera_.Stop();
  // With the camera gone, the call still returns S_OK.
  EXPECT_EQ(CallByName(control, u"Motor_left"), S_OK);
}

}  // namespace
}  // namespace ovix
