#include "control/control_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/menu.h"
#include "framework/messages.h"
#include "platform/paths.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"

namespace ovix {
namespace {

intptr_t Point(uint16_t x, uint16_t y) {
  return static_cast<intptr_t>(MakeWParam(x, y));
}

// A running viewer (video on, its camera address unanswered) in a created control window, with
// the popups it asks for recorded instead of shown.
class ControlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vs_ = std::make_shared<ViewerState>();
    vs_->video_on.store(1);
    vs_->host.Assign("127.0.0.1");
    vs_->port.store(9);  // discard: nothing listens there in tests
    window_ = std::make_unique<ControlWindow>(vs_);
    previous_runner_ =
        SetPopupMenuRunner([this](const PopupRequest& request) { popups_.push_back(request); });
    ASSERT_TRUE(window_->Create(640, 480));
    ASSERT_NE(vs_->popup_menu, nullptr);
  }
  void TearDown() override {
    window_.reset();  // stops the viewer
    SetPopupMenuRunner(std::move(previous_runner_));
    ReleaseCapture();
    SetFocus(nullptr);
  }

  bool Mouse(uint32_t message, uint32_t keys, uint16_t x, uint16_t y) {
    return window_->SendWindowMessage(window_->window(), message, keys, Point(x, y));
  }
  bool Command(uint32_t command) {
    return window_->SendWindowMessage(window_->video_window(), WM_COMMAND, command, 0);
  }
  uint32_t Repaints() const { return window_->video_window()->invalidations.load(); }
  ViewerState& vs() { return *vs_; }

  test::TempDriveC drive_;
  std::shared_ptr<ViewerState> vs_;
  std::unique_ptr<ControlWindow> window_;
  PopupMenuRunner previous_runner_;
  std::vector<PopupRequest> popups_;
};

TEST_F(ControlWindowTest, MessagesGoToTheWindowThatHandlesThem) {
  // Mouse on the control window; commands and paint on video_window; not the other way round.
  EXPECT_FALSE(
      window_->SendWindowMessage(window_->video_window(), WM_LBUTTONDOWN, MK_LBUTTON, Point(1, 1)));
  EXPECT_FALSE(window_->SendWindowMessage(window_->window(), WM_COMMAND, kCommandZoom, 0));
  EXPECT_EQ(vs().view_mode.load(), 0);
  EXPECT_TRUE(window_->SendWindowMessage(window_->video_window(), WM_PAINT, 0, 0));
  EXPECT_FALSE(Command(210));  // not a command of the menu
  EXPECT_FALSE(Command(230));
}

TEST_F(ControlWindowTest, ContextMenuOnlyForAPlainRightClick) {
  struct Case {
    uint32_t keys;
    uint8_t stop;
    bool shown;
  };
  const Case cases[] = {
      {MK_RBUTTON, 0, true},
      {MK_RBUTTON | MK_SHIFT, 0, false},
      {MK_RBUTTON | MK_CONTROL, 0, false},
      {MK_RBUTTON | MK_LBUTTON, 0, false},
      {MK_RBUTTON | MK_MBUTTON, 0, false},
      {MK_RBUTTON, 1, false},
  };
  window_->video_window()->screen_left.store(100);
  window_->video_window()->screen_top.store(50);
  for (const Case& c : cases) {
    popups_.clear();
    vs().stop_flag.store(c.stop);
    Mouse(WM_RBUTTONDOWN, c.keys, 30, 40);
    ASSERT_EQ(popups_.size(), c.shown ? 1u : 0u) << "keys " << c.keys << " stop " << int(c.stop);
    if (!c.shown) continue;
    // At the click in screen coordinates, owned by video_window, which gets the command.
    EXPECT_EQ(popups_[0].menu, vs().popup_menu);
    EXPECT_EQ(popups_[0].x, 130);
    EXPECT_EQ(popups_[0].y, 90);
    EXPECT_EQ(popups_[0].owner, window_->video_window());
    EXPECT_EQ(popups_[0].flags & TPM_VERTICAL, TPM_VERTICAL);
  }
  vs().stop_flag.store(0);
}

TEST_F(ControlWindowTest, LeftButtonKeyStatesDecideCaptureSelectionAndSnapshot) {
  struct Case {
    uint32_t keys;
    int32_t drag_before;
    int32_t snapshot_before;
    bool capture;
    int32_t drag_after;
    int32_t snapshot_after;
    int32_t with_source;
  };
  const Case cases[] = {
      {MK_LBUTTON, 1, 0, true, 2, 0, 0},                             // armed: starts a drag
      {MK_LBUTTON, 0, 0, true, 0, 0, 0},                             // idle: capture only
      {MK_LBUTTON | MK_RBUTTON, 1, 0, false, 1, 0, 0},               // other button held
      {MK_LBUTTON | MK_SHIFT, 1, 0, false, 1, 0, 0},                 // Shift alone: nothing
      {MK_LBUTTON | MK_CONTROL, 1, 0, false, 1, 1, 0},               // Ctrl: snapshot
      {MK_LBUTTON | MK_CONTROL | MK_SHIFT, 0, 0, false, 0, 1, 1},    // and the JPEG kept
      {MK_LBUTTON | MK_CONTROL, 0, 1, false, 0, 1, 7},               // pending: ignored
      {MK_LBUTTON | MK_CONTROL | MK_RBUTTON, 0, 0, false, 0, 0, 7},  // not exactly 9
  };
  for (const Case& c : cases) {
    ReleaseCapture();
    vs().drag_state.store(c.drag_before);
    vs().snapshot_request.store(c.snapshot_before);
    vs().snapshot_with_source.store(7);
    vs().drag_end_x.store(5);
    const uint32_t repaints = Repaints();
    Mouse(WM_LBUTTONDOWN, c.keys, 120, 80);
    SCOPED_TRACE(testing::Message() << "keys " << c.keys << " drag " << c.drag_before);
    EXPECT_EQ(GetCapture() == window_->window(), c.capture);
    EXPECT_EQ(vs().drag_state.load(), c.drag_after);
    EXPECT_EQ(vs().snapshot_request.load(), c.snapshot_after);
    const bool snapshot_taken = c.snapshot_after == 1 && c.snapshot_before == 0;
    EXPECT_EQ(vs().snapshot_with_source.load(), snapshot_taken ? c.with_source : 7);
    // The viewer's own workers may ask for repaints too, so only the asked-for one is checked.
    if (snapshot_taken) {
      EXPECT_GT(Repaints(), repaints);
    }
    if (c.drag_after == 2) {
      EXPECT_EQ(vs().drag_start_x.load(), 120);
      EXPECT_EQ(vs().drag_start_y.load(), 80);
      EXPECT_EQ(vs().drag_end_x.load(), 0);
      EXPECT_EQ(vs().drag_end_y.load(), 0);
    }
  }
  vs().snapshot_request.store(0);
}

TEST_F(ControlWindowTest, SelectionEndsCompleteOrRearmed) {
  struct Case {
    int32_t mode;
    uint16_t x0, y0, x1, y1;
    int32_t after;
  };
  const Case cases[] = {
      {1, 100, 100, 110, 200, 1},  // zoom 10 wide: armed again
      {1, 100, 100, 120, 120, 3},  // 20 x 20: complete
      {1, 100, 100, 116, 116, 3},  // exactly 16 x 16
      {1, 100, 100, 115, 140, 1},  // 15 x 40
      {1, 200, 200, 100, 100, 1},  // dragged up and left
      {2, 200, 200, 100, 100, 3},  // motion region: any rectangle
      {5, 10, 10, 10, 10, 3},
  };
  for (const Case& c : cases) {
    vs().view_mode.store(c.mode);
    vs().drag_state.store(1);
    Mouse(WM_LBUTTONDOWN, MK_LBUTTON, c.x0, c.y0);
    ASSERT_EQ(vs().drag_state.load(), 2);
    const uint32_t repaints = Repaints();
    Mouse(WM_MOUSEMOVE, MK_LBUTTON, c.x1, c.y1);
    EXPECT_GT(Repaints(), repaints);
    EXPECT_EQ(vs().drag_end_x.load(), c.x1);
    EXPECT_EQ(vs().drag_end_y.load(), c.y1);
    Mouse(WM_LBUTTONUP, 0, c.x1, c.y1);
    EXPECT_EQ(vs().drag_state.load(), c.after)
        << "mode " << c.mode << " to " << c.x1 << "," << c.y1;
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST_F(ControlWindowTest, CapturedMoveLeftOfTheWindowReadsAsLargeUnsigned) {
  vs().view_mode.store(2);
  vs().drag_state.store(1);
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 50, 50);
  // x = -3, y = -1 arrive as their 16-bit patterns.
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, static_cast<uint16_t>(-3), static_cast<uint16_t>(-1));
  EXPECT_EQ(vs().drag_end_x.load(), 65533);
  EXPECT_EQ(vs().drag_end_y.load(), 65535);
  // Moves while not dragging change nothing.
  Mouse(WM_LBUTTONUP, 0, 0, 0);
  vs().drag_state.store(1);
  Mouse(WM_MOUSEMOVE, 0, 9, 9);
  EXPECT_EQ(vs().drag_end_x.load(), 65533);
}

TEST_F(ControlWindowTest, StoppedViewerIgnoresTheMouse) {
  vs().stop_flag.store(1);
  vs().drag_state.store(1);
  SetCapture(window_->window());
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 10, 10);
  EXPECT_EQ(vs().snapshot_request.load(), 0);
  vs().drag_state.store(2);
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 40, 40);
  EXPECT_EQ(vs().drag_end_x.load(), 0);
  Mouse(WM_LBUTTONUP, 0, 40, 40);
  EXPECT_EQ(vs().drag_state.load(), 2);
  EXPECT_EQ(GetCapture(), window_->window());  // not released while stopped
  vs().stop_flag.store(0);
}

TEST_F(ControlWindowTest, MenuCommands) {
  // Zoom toggles, with the check mark of item 212; a second toggle turns every mode off.
  EXPECT_TRUE(Command(kCommandZoom));
  EXPECT_EQ(vs().view_mode.load(), 1);
  EXPECT_EQ(vs().drag_state.load(), 1);
  EXPECT_EQ(IsMenuItemChecked(vs().popup_menu, kCommandZoom), 1);
  vs().view_mode.store(1001);  // a zoom the painter applied still counts as on
  EXPECT_TRUE(Command(kCommandZoom));
  EXPECT_EQ(vs().view_mode.load(), 0);
  EXPECT_EQ(vs().drag_state.load(), 0);
  EXPECT_EQ(IsMenuItemChecked(vs().popup_menu, kCommandZoom), 0);
  vs().view_mode.store(2);  // a motion region armed: zoom turns it off
  EXPECT_TRUE(Command(kCommandZoom));
  EXPECT_EQ(vs().view_mode.load(), 0);

  // 224..227 arm modes 2..5 whatever stop_flag says, without touching the check mark.
  vs().stop_flag.store(1);
  for (uint32_t command = 224; command <= 227; ++command) {
    vs().drag_state.store(0);
    EXPECT_TRUE(Command(command));
    EXPECT_EQ(vs().view_mode.load(), static_cast<int32_t>(command) - 222);
    EXPECT_EQ(vs().drag_state.load(), 1);
  }
  // Zoom is handled, and does nothing, while stopped.
  EXPECT_TRUE(Command(kCommandZoom));
  EXPECT_EQ(vs().view_mode.load(), 5);
  EXPECT_EQ(IsMenuItemChecked(vs().popup_menu, kCommandZoom), 0);
  vs().stop_flag.store(0);
}

TEST_F(ControlWindowTest, FocusOnTheControlWindowGoesOnToVideoWindow) {
  // Where the focus is when the control window's WM_SETFOCUS runs, and where it ends up.
  Window grandchild, unrelated;
  grandchild.parent = window_->video_window();
  WindowHandle control = window_->window();
  WindowHandle video = window_->video_window();
  struct Case {
    const char* what;
    WindowHandle focus;
    WindowHandle after;
  } cases[] = {
      {"the control window itself", control, video},         {"nobody", nullptr, video},
      {"a window outside the control", &unrelated, video},   {"video_window", video, video},
      {"a child of video_window", &grandchild, &grandchild},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFocus(c.focus);
    EXPECT_TRUE(window_->SendWindowMessage(control, WM_SETFOCUS, 0, 0));
    EXPECT_EQ(GetFocus(), c.after);
  }
  // video_window's map leaves the focus message to the static class.
  SetFocus(video);
  EXPECT_FALSE(window_->SendWindowMessage(video, WM_SETFOCUS, 0, 0));
  // The windows go with the focus they hold.
  SetFocus(control);
  window_->SendWindowMessage(control, WM_SETFOCUS, 0, 0);
  ASSERT_EQ(GetFocus(), video);
  window_->Destroy();
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(ControlWindowTest, VideoOffClickOpensTheBackgroundPictureAndNothingElse) {
  // The image program is a script that writes its arguments, one a line, then its count.
  const std::string program = drive_.Path("viewer.sh");
  const std::string record = drive_.Path("opened.txt");
  drive_.WriteFile("viewer.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                    record + ".part\necho \"$#\" >> " + record + ".part\nmv " +
                                    record + ".part " + record + "\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  test::ScopedEnv env;
  env.Set("OVIX_IMAGE_PROGRAM", program);

  // A name a shell would act on must reach the program as one argument, untouched.
  const char* background = "c:\\tmp\\webcam\\my $(touch gotcha) pic;x.jpg";
  vs().background_path.Assign(background);
  vs().video_on.store(0);
  vs().drag_state.store(1);
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 10, 10);
  ASSERT_TRUE(test::WaitFor([&] { return FileExists(record.c_str()); }, 10000));
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), NativePath(background) + "\n1\n");
  EXPECT_FALSE(FileExists(drive_.Path("gotcha").c_str()));
  EXPECT_FALSE(std::filesystem::exists("gotcha"));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(vs().drag_state.load(), 1);
  EXPECT_EQ(vs().snapshot_request.load(), 0);
}

}  // namespace
}  // namespace ovix
