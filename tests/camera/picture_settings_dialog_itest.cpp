// The picture-settings dialog driven as a user would, with the simulated camera on loopback: the
// settings rows and their limits, the EV scale and its requests, RESET, formats without EV, and
// cameras that never answer.
#include "camera/picture_settings_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "apps/camsim/camsim.h"
#include "camera/target_luminance.h"
#include "control/ovix_control.h"
#include "control/settings_file.h"
#include "control/viewer_lifecycle.h"
#include "framework/dialog.h"
#include "link/camera_connection.h"
#include "resources/dialogs.h"
#include "tests/common/link_rig.h"
#include "tests/common/settings_gap.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"

namespace ovix {
namespace {

// Bound in milliseconds for the stop test's wait until the silent camera has received its
// getTargetY request.
constexpr int kWaitMs = 10000;

// The thumb position of a bar, read with SBM_GETPOS and narrowed from the message result to int.
int Position(WindowHandle dialog, int32_t id) {
  return static_cast<int>(SendDlgItemMessage(dialog, id, SBM_GETPOS, 0, 0));
}
// The label text of a control, read into a 64-byte buffer; the labels checked here hold short
// numbers or the template text "Static".
std::string Text(WindowHandle dialog, int32_t id) {
  char text[64];
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}
// A negative position passes a null pointer, so only the thumb codes SB_THUMBTRACK and
// SB_THUMBPOSITION carry one. ASSERT_EQ in a void helper returns from the helper only, so the
// calling test goes on after a failed scroll.
void Scroll(WindowHandle dialog, int32_t id, uint16_t code, int32_t position = -1) {
  ASSERT_EQ(ScrollDialogItem(dialog, id, code, position < 0 ? nullptr : &position),
            DialogInputError::kNone);
}

// Rows of the settings table as the settings file leaves them, with these values first.
void LoadTable(ViewerState& vs, const std::string& values) {
  // The given values come before the default text, and a leading "brightness=70&" still reads as
  // 70 afterwards, so they take the place of the defaults. An empty string leaves the defaults:
  // brightness 45, contrast 60, saturation 65, sharpness 80, smooth 0, awb 0.
  ParseSettingsText(vs, (values + DefaultSettingsText()).c_str());
}
// Looks the row up by its name, so the checks still hold when the rows sit at other indices, as
// after the gap opened at row 0.
int Row(const ViewerState& vs, const char* name) {
  return vs.settings_values[FindSetting(vs, name)].load();
}

// Each test starts its own simulated camera and link viewer, so every request log begins empty.
class PictureSettings : public ::testing::Test {
 protected:
  // The camera's default target luminance, which the dialog asks for first with
  // getTargetY.cgi?default and uses as D for the EV scale.
  void StartCamera(int target_y = 80) {
    CamsimOptions options;
    options.target_y = target_y;
    std::string error;
    ASSERT_TRUE(camera_.Start(options, &error)) << error;
    vs_ = test::NewLinkViewer(camera_.port());
  }
  // vs_ stays null when the camera failed to start, because the failed ASSERT returns before
  // NewLinkViewer.
  void TearDown() override {
    if (vs_) test::DestroyLinkQueues(*vs_);
  }
  // Opens the dialog over vs_ and runs body as the user; the user then presses OK.
  intptr_t Run(uint16_t picture_format, const std::function<void(WindowHandle)>& body) {
    // Set before the dialog opens because the format decides the EV bar: with 1 and 4 it is
    // enabled and queries the camera; with 0, 2, 3 and 5 it is disabled and nothing is sent.
    vs_->picture_format.store(picture_format);
    ScopedDialogRunner runner([&](WindowHandle dialog) {
      body(dialog);
      // A body that already ended the dialog, as by cancel, is not followed by a click on OK.
      if (!IsDialogEnded(dialog)) ClickDialogItem(dialog, IDOK);
    });
    // IDOK or IDCANCEL as the dialog closed, or -1 when the viewer is stopped and no dialog opens.
    return RunPictureSettingsDialog(*vs_);
  }
  std::vector<std::string> Log() const { return camera_.RequestLog(); }

  Camsim camera_;
  std::shared_ptr<ViewerState> vs_;
};

// The two reads every opening with EV sends, in this order: the default first, then the current
// value.
const std::string kGetDefault = "GET /cgi-bin/getTargetY.cgi?default\r\n\r\n";
const std::string kGet = "GET /cgi-bin/getTargetY.cgi\r\n\r\n";
std::string SetRequest(const std::string& value) {
  return "GET /cgi-bin/setTargetY.cgi?y=" + value + "\r\n\r\n";
}

TEST_F(PictureSettings, OpensWithTheTableAndTheCameraTarget) {
  StartCamera(80);
  // contrast=101 lies beyond the bar's range, and awb=3 and rotate=1 differ from the defaults.
  LoadTable(*vs_, "brightness=70&contrast=101&awb=3&rotate=1&");
  WindowHandle seen = nullptr;
  const intptr_t result = Run(1, [&](WindowHandle d) {
    seen = d;
    // While open, the viewer holds the dialog's handle; once closed it is null again.
    EXPECT_EQ(vs_->picture_dialog.image_dialog, d);
    struct Shown {
      int32_t bar, label, position;
      const char* text;
    };
    // A value beyond the bar shows at its end, with its own number.
    const Shown rows[] = {
        {kImageBrightnessBar, kImageBrightnessValue, 70, "70"},
        {kImageContrastBar, kImageContrastValue, 100, "101"},
        {kImageSaturationBar, kImageSaturationValue, 65, "65"},
        {kImageSharpnessBar, kImageSharpnessValue, 80, "80"},
        {kImageSmoothBar, kImageSmoothValue, 0, "0"},
        {kImageAwbBar, kImageAwbValue, 3, "3"},
        {kImageEvBar, kImageEvValue, 50, "0"},
    };
    for (const Shown& r : rows) {
      SCOPED_TRACE(r.bar);
      int32_t low = -1, high = -1;
      // SBM_GETRANGE writes the bar's low and high ends through the two pointers it is given.
      SendDlgItemMessage(d, r.bar, SBM_GETRANGE, reinterpret_cast<uintptr_t>(&low),
                         reinterpret_cast<intptr_t>(&high));
      EXPECT_EQ(low, 0);
      EXPECT_EQ(high, 100);
      EXPECT_EQ(Position(d, r.bar), r.position);
      EXPECT_EQ(Text(d, r.label), r.text);
    }
    EXPECT_EQ(IsDlgButtonChecked(d, kImageRotate), BST_CHECKED);
    // Both are 80: the camera's default and its current target are the same value here.
    EXPECT_EQ(vs_->picture_dialog.target_y_default, 80);
    EXPECT_EQ(vs_->picture_dialog.target_y, 80);
    // Rows without a control have none.
    EXPECT_EQ(vs_->picture_dialog.setting_controls[FindSetting(*vs_, "count")], nullptr);
    EXPECT_EQ(vs_->picture_dialog.setting_controls[FindSetting(*vs_, "countmd")], nullptr);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(vs_->picture_dialog.image_dialog, nullptr);
  // OK with nothing moved sends no request beyond the two reads.
  EXPECT_EQ(Log(), (std::vector<std::string>{kGetDefault, kGet}));
}

TEST_F(PictureSettings, EvStepsAreSentWhenTheUserLetsGo) {
  StartCamera(80);
  LoadTable(*vs_, "");
  Run(1, [&](WindowHandle d) {
    // D = 80 puts the thumb at the middle: step 9, position 50, label 0.
    ASSERT_EQ(Position(d, kImageEvBar), 50);
    Scroll(d, kImageEvBar, SB_LINERIGHT);
    // Step 10 lies at position 55 with label 1; on release its luminance 80 + trunc(175/9) = 99 is
    // sent.
    EXPECT_EQ(Position(d, kImageEvBar), 55);
    EXPECT_EQ(Text(d, kImageEvValue), "1");
    // Nothing is sent while the bar moves.
    EXPECT_EQ(Log().size(), 2u) << "nothing is sent while the bar moves";
    Scroll(d, kImageEvBar, SB_ENDSCROLL);
    EXPECT_EQ(Log().back(), SetRequest("99"));
    EXPECT_EQ(camera_.Status().target_y, 99);

    Scroll(d, kImageEvBar, SB_LINELEFT);
    // Step 8 lies at position 45 with label -1; its luminance is 80 - trunc(80/9) = 72.
    Scroll(d, kImageEvBar, SB_LINELEFT);
    EXPECT_EQ(Position(d, kImageEvBar), 45);
    EXPECT_EQ(Text(d, kImageEvValue), "-1");
    Scroll(d, kImageEvBar, SB_ENDSCROLL);
    EXPECT_EQ(Log().back(), SetRequest("72"));

    // Dragging: the dragged position is read through the luminance scale, then shown on it.
    struct Drag {
      int position, shown;
      const char* label;
      const char* sent;
    };
    // For position 25 the scale reads luminance 40, which falls to step 4. The thumb settles at
    // 22, the label shows -5 and step 4's luminance 36 is sent on release.
    const Drag drags[] = {
        {100, 100, "9", "255"}, {25, 22, "-5", "36"}, {0, 0, "-9", "0"},
        {75, 72, "4", "157"},   {50, 50, "0", "80"},
    };
    for (const Drag& g : drags) {
      SCOPED_TRACE(g.position);
      const size_t before = Log().size();
      // The thumb codes only move and show the bar; the request waits for SB_ENDSCROLL.
      Scroll(d, kImageEvBar, SB_THUMBTRACK, g.position);
      Scroll(d, kImageEvBar, SB_THUMBPOSITION, g.position);
      EXPECT_EQ(Position(d, kImageEvBar), g.shown);
      EXPECT_EQ(Text(d, kImageEvValue), g.label);
      EXPECT_EQ(Log().size(), before);
      Scroll(d, kImageEvBar, SB_ENDSCROLL);
      EXPECT_EQ(Log().back(), SetRequest(g.sent));
    }
    // The ends of the scale hold.
    Scroll(d, kImageEvBar, SB_THUMBTRACK, 100);
    // At step 18 another line step keeps the label at 9, and at step 0 it stays at -9.
    Scroll(d, kImageEvBar, SB_LINERIGHT);
    EXPECT_EQ(Text(d, kImageEvValue), "9");
    Scroll(d, kImageEvBar, SB_THUMBTRACK, 0);
    Scroll(d, kImageEvBar, SB_LINELEFT);
    EXPECT_EQ(Text(d, kImageEvValue), "-9");
    // Page clicks in the trough keep the step.
    Scroll(d, kImageEvBar, SB_PAGERIGHT);
    EXPECT_EQ(Text(d, kImageEvValue), "-9");
  });
  // The client rows were not touched by the EV bar.
  EXPECT_EQ(Row(*vs_, "brightness"), 45);
}

TEST_F(PictureSettings, EvBarStartsFromTheCameraCurrentTarget) {
  StartCamera(80);
  LoadTable(*vs_, "");
  // The camera's current target moves to 118 before the dialog opens, so the bar opens on step 11
  // (position 60, label 2) and not in the middle.
  ASSERT_EQ(SetTargetY(*vs_, 118), kLinkSent);
  Run(4, [&](WindowHandle d) {
    EXPECT_EQ(Position(d, kImageEvBar), 60);
    EXPECT_EQ(Text(d, kImageEvValue), "2");
    Scroll(d, kImageEvBar, SB_LINELEFT);
    EXPECT_EQ(Position(d, kImageEvBar), 55);
    EXPECT_EQ(Text(d, kImageEvValue), "1");
  });
  // After one step left, with no release, the dialog still records step 10's luminance 99 as its
  // target.
  EXPECT_EQ(vs_->picture_dialog.target_y, 99);
}

TEST_F(PictureSettings, ClientBarsMoveWithinTheirRangeAndSendNothing) {
  StartCamera(80);
  LoadTable(*vs_, "brightness=70&count=7&");
  Run(1, [&](WindowHandle d) {
    struct Step {
      uint16_t code;
      int position;  // thumb codes only
      int value;
    };
    // The client bars move their row at once, one unit per line step, and stop at 0 and 100. Page
    // clicks, SB_LEFT and SB_ENDSCROLL leave the value where it is.
    const Step steps[] = {
        {SB_LINERIGHT, -1, 71},  {SB_LINELEFT, -1, 70},      {SB_PAGELEFT, -1, 70},
        {SB_PAGERIGHT, -1, 70},  {SB_THUMBTRACK, 100, 100},  {SB_LINERIGHT, -1, 100},
        {SB_ENDSCROLL, -1, 100}, {SB_THUMBPOSITION, 0, 0},   {SB_LINELEFT, -1, 0},
        {SB_LEFT, -1, 0},        {SB_THUMBPOSITION, 33, 33},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << s.code << " " << s.position);
      Scroll(d, kImageBrightnessBar, s.code, s.position);
      EXPECT_EQ(Row(*vs_, "brightness"), s.value);
      EXPECT_EQ(Position(d, kImageBrightnessBar), s.value);
      EXPECT_EQ(Text(d, kImageBrightnessValue), std::to_string(s.value));
    }
    // Each bar steers its own row and label.
    struct Bar {
      int32_t bar, label;
      const char* row;
      int value;
    };
    const Bar bars[] = {
        {kImageBrightnessBar, kImageBrightnessValue, "brightness", 11},
        {kImageContrastBar, kImageContrastValue, "contrast", 22},
        {kImageSaturationBar, kImageSaturationValue, "saturation", 33},
        {kImageSharpnessBar, kImageSharpnessValue, "sharpness", 44},
        {kImageSmoothBar, kImageSmoothValue, "smooth", 55},
        {kImageAwbBar, kImageAwbValue, "awb", 66},
    };
    // Each bar is moved first and all rows are checked after, so a bar writing to another bar's
    // row would show.
    for (const Bar& b : bars) Scroll(d, b.bar, SB_THUMBTRACK, b.value);
    for (const Bar& b : bars) {
      SCOPED_TRACE(b.row);
      EXPECT_EQ(Row(*vs_, b.row), b.value);
      EXPECT_EQ(Text(d, b.label), std::to_string(b.value));
    }
    EXPECT_EQ(ClickDialogItem(d, kImageRotate), DialogInputError::kNone);
    EXPECT_EQ(Row(*vs_, "rotate"), 1);
    // The rotate box flips its row on each click; the third click leaves 1 for the check after the
    // dialog.
    EXPECT_EQ(ClickDialogItem(d, kImageRotate), DialogInputError::kNone);
    EXPECT_EQ(Row(*vs_, "rotate"), 0);
    EXPECT_EQ(ClickDialogItem(d, kImageRotate), DialogInputError::kNone);
  });
  EXPECT_EQ(Row(*vs_, "rotate"), 1);
  EXPECT_EQ(Row(*vs_, "count"), 7);
  // Client bars send no requests; only the two reads of the opening are logged.
  EXPECT_EQ(Log().size(), 2u);
}

// A settings file edited by hand can hold any number; one arrow step from either end of the
// 32-bit range lands on the bar's nearer end (a step taken before the limit overflowed).
TEST_F(PictureSettings, ArrowStepsFromHandEditedExtremesStayInRange) {
  StartCamera(80);
  struct Case {
    const char* file;
    uint16_t code;
    int value;
  };
  // The outcomes show the stored value is first held to 0..100 and then stepped. From INT_MIN a
  // step right gives 1, and from INT_MAX a step left gives 99.
  const Case cases[] = {
      {"brightness=-2147483648&", SB_LINELEFT, 0},
      {"brightness=-2147483648&", SB_LINERIGHT, 1},
      {"brightness=2147483647&", SB_LINERIGHT, 100},
      {"brightness=2147483647&", SB_LINELEFT, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " " << c.code);
    LoadTable(*vs_, c.file);
    // Format 0 has no EV bar, so these openings send no request to the camera.
    Run(0, [&](WindowHandle d) {
      Scroll(d, kImageBrightnessBar, c.code);
      EXPECT_EQ(Row(*vs_, "brightness"), c.value);
      EXPECT_EQ(Text(d, kImageBrightnessValue), std::to_string(c.value));
    });
  }
}

TEST_F(PictureSettings, ResetRestoresTheDefaultsAndTheCameraTarget) {
  for (uint16_t format : {1, 4}) {
    SCOPED_TRACE(format);
    // Each format gets a fresh camera and viewer, so the camera's target starts at 80 again and
    // the log ends with this format's requests.
    camera_.Stop();
    if (vs_) test::DestroyLinkQueues(*vs_);
    StartCamera(80);
    LoadTable(*vs_,
              "count=5&countmd=6&brightness=1&contrast=2&saturation=3&sharpness=4&"
              "smooth=5&rotate=1&awb=7&");
    Run(format, [&](WindowHandle d) {
      Scroll(d, kImageEvBar, SB_LINERIGHT);
      Scroll(d, kImageEvBar, SB_LINERIGHT);
      Scroll(d, kImageEvBar, SB_ENDSCROLL);
      // Two steps right from step 9 reach step 11, whose luminance 118 the camera now holds.
      ASSERT_EQ(camera_.Status().target_y, 118);
      EXPECT_EQ(ClickDialogItem(d, kImageReset), DialogInputError::kNone);
      EXPECT_EQ(Position(d, kImageBrightnessBar), 45);
      EXPECT_EQ(Text(d, kImageSharpnessValue), "80");
      EXPECT_EQ(Text(d, kImageAwbValue), "0");
      EXPECT_EQ(IsDlgButtonChecked(d, kImageRotate), BST_UNCHECKED);
      EXPECT_EQ(Position(d, kImageEvBar), 50);
      EXPECT_EQ(Text(d, kImageEvValue), "0");
    });
    const struct {
      const char* row;
      int value;
    } expected[] = {{"count", 5},     {"countmd", 6},     {"brightness", 45},
                    {"contrast", 60}, {"saturation", 65}, {"sharpness", 80},
                    {"smooth", 0},    {"rotate", 0},      {"awb", 0}};
    for (const auto& e : expected) EXPECT_EQ(Row(*vs_, e.row), e.value) << e.row;
    // RESET asks the camera to reset its own target, sending "reset" rather than a number, and the
    // camera is back at 80.
    EXPECT_EQ(Log().back(), SetRequest("reset"));
    EXPECT_EQ(camera_.Status().target_y, 80);
    EXPECT_EQ(vs_->picture_dialog.target_y, 80);
  }
}

TEST_F(PictureSettings, RowsAfterAnEmptyRowAreShownMovedAndReset) {
  StartCamera(80);
  LoadTable(*vs_, "brightness=70&smooth=20&rotate=1&");
  // Opens an empty first row, so the named rows sit at other indices; row 0 is given 33 to see
  // whether anything touches it.
  test::OpenGapAtFirstRow(*vs_);
  vs_->settings_values[0].store(33);
  Run(0, [&](WindowHandle d) {
    EXPECT_EQ(Position(d, kImageBrightnessBar), 70);
    EXPECT_EQ(Text(d, kImageSmoothValue), "20");
    EXPECT_EQ(IsDlgButtonChecked(d, kImageRotate), BST_CHECKED);
    Scroll(d, kImageContrastBar, SB_LINERIGHT);
    // Contrast steps from its default 60 to 61.
    EXPECT_EQ(Row(*vs_, "contrast"), 61);
    EXPECT_EQ(ClickDialogItem(d, kImageRotate), DialogInputError::kNone);
    EXPECT_EQ(Row(*vs_, "rotate"), 0);
    EXPECT_EQ(ClickDialogItem(d, kImageReset), DialogInputError::kNone);
    EXPECT_EQ(Text(d, kImageBrightnessValue), "45");
    EXPECT_EQ(Text(d, kImageSmoothValue), "0");
  });
  EXPECT_EQ(Row(*vs_, "brightness"), 45);
  EXPECT_EQ(Row(*vs_, "contrast"), 60);
  EXPECT_EQ(Row(*vs_, "smooth"), 0);
  EXPECT_EQ(vs_->picture_dialog.setting_controls[0], nullptr) << "the empty row has no control";
  EXPECT_EQ(vs_->settings_values[0].load(), 33) << "and RESET leaves it alone";
}

TEST_F(PictureSettings, OtherFormatsHaveNoEvAndSendNothing) {
  StartCamera(80);
  // These formats have no EV: the label reads 0, both controls are disabled, a scroll is refused
  // with kDisabled and the log stays empty.
  for (uint16_t format : {0, 2, 3, 5}) {
    SCOPED_TRACE(format);
    LoadTable(*vs_, "brightness=90&");
    Run(format, [&](WindowHandle d) {
      EXPECT_EQ(Text(d, kImageEvValue), "0");
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kImageEvBar)));
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kImageEvValue)));
      EXPECT_EQ(ScrollDialogItem(d, kImageEvBar, SB_LINERIGHT, nullptr),
                DialogInputError::kDisabled);
      EXPECT_EQ(Position(d, kImageEvBar), 0);
      Scroll(d, kImageBrightnessBar, SB_LINELEFT);
      EXPECT_EQ(ClickDialogItem(d, kImageReset), DialogInputError::kNone);
      // Brightness moved from 90 to 89, and RESET still restores the client default 45.
      EXPECT_EQ(Text(d, kImageBrightnessValue), "45");
    });
  }
  EXPECT_TRUE(Log().empty());
}

TEST_F(PictureSettings, CancelAndEscapeCloseWithoutUndoing) {
  StartCamera(80);
  LoadTable(*vs_, "");
  EXPECT_EQ(Run(1,
                [&](WindowHandle d) {
                  Scroll(d, kImageSmoothBar, SB_THUMBTRACK, 40);
                  // Cancel closes with IDCANCEL and leaves the row as moved; nothing is undone.
                  EXPECT_EQ(CancelDialog(d), DialogInputError::kNone);
                }),
            IDCANCEL);
  EXPECT_EQ(Row(*vs_, "smooth"), 40);
  vs_->stop_flag.store(1);
  bool opened = false;
  // With the stop flag set the dialog does not open, the body never runs and Run returns -1.
  EXPECT_EQ(Run(1, [&](WindowHandle) { opened = true; }), -1);
  EXPECT_FALSE(opened) << "a stopped viewer opens no dialog";
}

TEST_F(PictureSettings, SilentCameraLeavesTheEvRowAsTemplateAndTheOthersWork) {
  test::ScriptedCamera silent;
  // The fixture camera is not started here: the viewer points at a camera that accepts and never
  // answers.
  vs_ = test::NewLinkViewer(silent.port());
  LoadTable(*vs_, "");
  std::atomic<bool> done{false};
  std::thread window([&] {
    // The dialog runs on a thread of its own because its opening waits for a reply that never
    // comes.
    Run(1, [&](WindowHandle d) {
      // With no default read, the EV label keeps its template text, the bar stays at 0 and
      // scrolling it changes nothing.
      EXPECT_EQ(Text(d, kImageEvValue), "Static");
      EXPECT_EQ(Position(d, kImageEvBar), 0);
      Scroll(d, kImageEvBar, SB_LINERIGHT);
      Scroll(d, kImageEvBar, SB_ENDSCROLL);
      EXPECT_EQ(Text(d, kImageEvValue), "Static");
      Scroll(d, kImageContrastBar, SB_LINERIGHT);
      EXPECT_EQ(Text(d, kImageContrastValue), "61");
    });
    done.store(true);
  });
  // The open waits for the first reply only as long as the reply wait (3 s today).
  const bool returned =
      test::WaitFor([&] { return done.load(); }, static_cast<int>(kReplyWaitMs) + 5000);
  window.join();
  EXPECT_TRUE(returned);
  // One request: the default was never told, so the current value is not asked and nothing
  // is set.
  EXPECT_EQ(silent.Received(), kGetDefault);
  // The contrast row works as usual: 60 plus one step.
  EXPECT_EQ(Row(*vs_, "contrast"), 61);
}

TEST(PictureSettingsViewer, StopDuringASilentRequestIsPromptAndTheDialogReturns) {
  // Supplies the drive that the stop writes the settings table to.
  test::TempDriveC drive;
  test::ScriptedCamera silent;
  COvix control;
  control.put_IP(Bstr::FromUtf8("127.0.0.1"));
  control.put_Port(silent.port());
  control.put_video_on(1);
  ASSERT_EQ(control.CreateControlWindow(320, 240), S_OK);
  ViewerState& vs = control.state();
  vs.picture_format.store(1);

  std::atomic<bool> dialog_done{false};
  std::thread window([&] {
    ScopedDialogRunner runner([](WindowHandle d) { ClickDialogItem(d, IDOK); });
    // Opens the picture-settings dialog on the window thread; the runner presses OK as soon as the
    // dialog opens.
    control.Image_html();
    dialog_done.store(true);
  });
  // Waits until the silent camera has the read, so the stop below arrives while the request is
  // still waiting.
  ASSERT_TRUE(test::WaitFor(
      [&] { return silent.Received().find("getTargetY") != std::string::npos; }, kWaitMs));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    Stop(vs);
    stopped.store(true);
  });
  // The stop must return within 5 s, and the dialog within the reply wait plus 5 s.
  const bool stop_returned = test::WaitFor([&] { return stopped.load(); }, 5000);
  const bool dialog_returned =
      test::WaitFor([&] { return dialog_done.load(); }, static_cast<int>(kReplyWaitMs) + 5000);
  stopper.join();
  window.join();
  EXPECT_TRUE(stop_returned);
  EXPECT_TRUE(dialog_returned);
  // No worker of the viewer outlives the stop.
  EXPECT_EQ(LiveWorkerCount(vs), 0);
  control.DestroyControlWindow();
  // The stop saved the table.
  EXPECT_NE(drive.ReadFile("tmp/webcam/index").find("brightness=45&"), std::string::npos);
}

}  // namespace
}  // namespace ovix
