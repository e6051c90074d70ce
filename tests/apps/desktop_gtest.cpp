// ovix-view's window end to end, against the simulated camera on loopback: first on SDL's dummy
// video driver with events put into SDL's queue, then on a real X server (Xvfb) with real input
// from xdotool.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/camsim/camsim.h"
#include "apps/view/desktop_host.h"
#include "apps/view/viewer_host.h"
#include "control/ovix_control.h"
#include "control/ovix_dispatch.h"
#include "framework/dialog.h"
#include "framework/gdi.h"
#include "framework/menu.h"
#include "framework/messages.h"
#include "media/image_file.h"
#include "resources/dialogs.h"
#include "state/settings_table.h"
#include "tests/common/bmp_surface.h"
#include "tests/common/desktop_input.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_drive.h"

namespace ovix {
namespace {

using test::CentreX;
using test::CentreY;
using test::PushClick;
using test::PushKey;
using test::PushMouse;
using test::PushWindowEvent;

// Screenshots go to $OVIX_SHOT_DIR when it is set (to look at them), else to the temporary drive;
// the test's log names them.
std::string ShotPath(const test::TempDriveC& drive, const std::string& name) {
  const char* keep = std::getenv("OVIX_SHOT_DIR");
  const std::string path =
      keep != nullptr && keep[0] != 0 ? std::string(keep) + "/" + name : drive.Path(name);
  std::fprintf(stderr, "screenshot: %s\n", path.c_str());
  return path;
}

// The viewer of a simulated camera in a desktop window.
class DesktopRig {
 public:
  bool Open(std::string* error) {
    CamsimOptions options;
    options.port = 0;
    options.audio_port = 0;
    if (!camera_.Start(options, error)) return false;
    const std::string page =
        "http://127.0.0.1:" + std::to_string(camera_.port()) +
        "/view.htm?Video=y&Audio=y&AudioPort=" + std::to_string(camera_.audio_port());
    control_.SetClientSite(std::make_shared<PageClientSite>(Bstr::FromUtf8(page)));
    return window_.Open(error);
  }
  ~DesktopRig() {
    window_.Close();
    camera_.Stop();
  }

  // Serves the window until pred holds; false after timeout_ms.
  bool RunUntil(const std::function<bool()>& pred, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      window_.Run(10);
    }
    return true;
  }

  // Runs an action on another thread (a program that sends real input) while the window is
  // served; false when it did not end within timeout_ms.
  bool RunWhile(const std::function<void()>& action, int timeout_ms) {
    auto done = std::async(std::launch::async, action);
    return RunUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        timeout_ms);
  }

  // A screenshot to look at (ShotPath), read back into out.
  bool Shot(const std::string& name, Surface* out) {
    std::string error;
    if (!window_.SaveScreenshot(ShotPath(drive_, name), &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    const std::string bmp = drive_.Path(name + ".bmp");
    if (!window_.SaveScreenshot(bmp, &error) || !test::ReadBmpSurface(bmp, out, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    return true;
  }

  ViewerState& vs() { return control_.state(); }
  DesktopWindow& window() { return window_; }
  Camsim& camera() { return camera_; }

 private:
  test::TempDriveC drive_;
  Camsim camera_;
  COvix control_;
  DispatchTable dispatch_ = MakeOvixDispatch(control_);
  DesktopWindow window_{control_, dispatch_, DesktopOptions{}};
};

// Pixels of a screenshot that differ between two screenshots, and pixels of one colour.
int Differing(const Surface& a, const Surface& b) {
  if (a.width() != b.width() || a.height() != b.height()) return -1;
  int n = 0;
  for (int32_t y = 0; y < a.height(); ++y) {
    for (int32_t x = 0; x < a.width(); ++x) n += a.Row(y)[x] != b.Row(y)[x] ? 1 : 0;
  }
  return n;
}
int CountColour(const Surface& s, ColorRef colour, const Rect& area) {
  int n = 0;
  for (int32_t y = area.top; y < area.bottom && y < s.height(); ++y) {
    for (int32_t x = area.left; x < area.right && x < s.width(); ++x) {
      n += (s.Row(y)[x] & 0xFFFFFF) == PixelOf(colour) ? 1 : 0;
    }
  }
  return n;
}

TEST(DesktopDummy, PictureMenuCommandAndDialogThroughTheWindow) {
  test::TempDriveC sound_folder;
  test::ScopedEnv env;
  env.Set("SDL_VIDEODRIVER", "dummy");
  env.Set("SDL_AUDIODRIVER", "disk");
  env.Set("SDL_DISKAUDIOFILE", sound_folder.Path("sound.raw"));
  DesktopRig rig;
  std::string error;
  ASSERT_TRUE(rig.Open(&error)) << error;
  DesktopWindow& w = rig.window();
  const uint32_t id = w.window_id();

  // The camera's pictures reach the window.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.vs().current_frame.load() != nullptr; }, 15000));
  const uint64_t presented = w.frames_presented();
  ASSERT_TRUE(rig.RunUntil([&] { return w.frames_presented() >= presented + 5; }, 10000));
  Surface first, second;
  ASSERT_TRUE(rig.Shot("dummy_picture.png", &first));
  EXPECT_GT(CountColour(first, 0x000000, Rect{0, 0, 640, 480}), -1);
  EXPECT_LT(CountColour(first, 0x000000, Rect{0, 0, 640, 480}), 640 * 480 / 2)
      << "the window is mostly black: no picture";

  // Right click: the menu; a click on "zoom": command 212 reaches the control.
  PushClick(id, SDL_BUTTON_RIGHT, 200, 150);
  Rect zoom;
  ASSERT_TRUE(rig.RunUntil([&] { return w.MenuItemRect(212, &zoom); }, 5000));
  PushClick(id, SDL_BUTTON_LEFT, CentreX(zoom), CentreY(zoom));
  ASSERT_TRUE(rig.RunUntil([&] { return rig.vs().view_mode.load() == 1; }, 5000));
  EXPECT_EQ(IsMenuItemChecked(rig.vs().popup_menu, 212), 1);
  EXPECT_TRUE(rig.RunUntil([&] { return !w.menu_open(); }, 5000));

  // A dialog opens in the window and a click on its cancel button closes it; the arrow of a
  // scroll bar sends line-right and end-of-scroll.
  std::vector<std::pair<uint16_t, int32_t>> scrolls;
  int step = 0;
  w.SetTurnHook([&] {
    Rect r;
    if (step == 0 && w.DialogItemRect(kImageBrightnessBar, 2, &r)) {
      PushClick(id, SDL_BUTTON_LEFT, CentreX(r), CentreY(r));
      step = 1;
    } else if (step == 1 && scrolls.size() >= 2 && w.DialogItemRect(IDCANCEL, 0, &r)) {
      Surface shown;
      rig.Shot("dummy_dialog.png", &shown);
      PushClick(id, SDL_BUTTON_LEFT, CentreX(r), CentreY(r));
      step = 2;
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const intptr_t result = DialogBoxParam(
      kDialogPictureSettings, rig.vs().video_window,
      [&](WindowHandle d, uint32_t message, uintptr_t wparam, intptr_t) -> intptr_t {
        if (message == WM_INITDIALOG) {
          SendDlgItemMessage(d, kImageBrightnessBar, SBM_SETRANGE, 0, 100);
          SendDlgItemMessage(d, kImageBrightnessBar, SBM_SETPOS, 50, 1);
          // The hidden CANCEL of this dialog is shown for the test's click.
          ShowWindow(GetDlgItem(d, IDCANCEL), true);
          return 1;
        }
        if (message == WM_HSCROLL) scrolls.emplace_back(LoWord(wparam), HiWord(wparam));
        if (message == WM_COMMAND && LoWord(wparam) == IDCANCEL) EndDialog(d, 77);
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) EndDialog(d, -2);
        return 0;
      },
      0);
  w.SetTurnHook(nullptr);
  EXPECT_EQ(result, 77);
  ASSERT_EQ(scrolls.size(), 2u);
  EXPECT_EQ(scrolls[0].first, SB_LINERIGHT);
  EXPECT_EQ(scrolls[1].first, SB_ENDSCROLL);
  EXPECT_EQ(w.open_dialog(), nullptr);

  // The window manager's close ends the loop.
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.windowID = id;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&close);
  EXPECT_TRUE(rig.RunUntil([&] { return w.quit_requested(); }, 5000));
}

// Turns of the window's loop until pred holds; false after timeout_ms.
bool RunWindowUntil(DesktopWindow& w, const std::function<bool()>& pred, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    w.Run(10);
  }
  return true;
}

int32_t SettingsValue(const ViewerState& vs, const char* name) {
  const int k = FindSetting(vs, name);
  return k >= 0 ? vs.settings_values[k].load() : -1;
}

// The dummy video driver and the disk sound driver, for one test.
class DesktopDummyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("SDL_VIDEODRIVER", "dummy");
    env_.Set("SDL_AUDIODRIVER", "disk");
    env_.Set("SDL_DISKAUDIOFILE", sound_folder_.Path("sound.raw"));
  }
  test::TempDriveC sound_folder_;
  test::ScopedEnv env_;
};

TEST_F(DesktopDummyTest, GainingKeyboardFocusSendsSetFocusAndTheKeyboardGoesToVideoWindow) {
  DesktopRig rig;
  std::string error;
  ASSERT_TRUE(rig.Open(&error)) << error;
  DesktopWindow& w = rig.window();
  const uint32_t id = w.window_id();
  WindowHandle video = rig.vs().video_window;
  ASSERT_NE(video, nullptr);
  w.Run(50);
  SetFocus(nullptr);

  // The host gives the control window the focus and its WM_SETFOCUS, whose handler passes the
  // keyboard on to video_window.
  PushWindowEvent(id, SDL_WINDOWEVENT_FOCUS_GAINED);
  EXPECT_TRUE(rig.RunUntil([&] { return GetFocus() == video; }, 5000))
      << "focus " << GetFocus() << ", video_window " << video;
  PushWindowEvent(id, SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_TRUE(rig.RunUntil([&] { return GetFocus() == nullptr; }, 5000));

  // With a dialog up the keyboard is the dialog's, and back with video_window when it ends.
  PushWindowEvent(id, SDL_WINDOWEVENT_FOCUS_GAINED);
  WindowHandle dialog = nullptr, focus_in_dialog = nullptr;
  w.SetTurnHook([&] {
    if (w.open_dialog() == nullptr) return;
    dialog = w.open_dialog();
    focus_in_dialog = GetFocus();
    EndDialog(dialog, IDOK);
  });
  EXPECT_EQ(DialogBoxParam(
                kDialogPictureSettings, video,
                [](WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; }, 0),
            IDOK);
  w.SetTurnHook(nullptr);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(focus_in_dialog, dialog);
  EXPECT_EQ(GetFocus(), video);
  SetFocus(nullptr);
}

TEST_F(DesktopDummyTest, AHeldScrollArrowRepeatsWhileOverItAndStopsWhenLetGo) {
  DesktopRig rig;
  std::string error;
  ASSERT_TRUE(rig.Open(&error)) << error;
  DesktopWindow& w = rig.window();
  const uint32_t id = w.window_id();
  using Clock = std::chrono::steady_clock;

  // The procedure moves the bar one per line, as the picture-settings dialog does.
  std::vector<uint16_t> codes;
  auto lines = [&] {
    int n = 0;
    for (uint16_t c : codes) n += c == SB_LINERIGHT ? 1 : 0;
    return n;
  };
  int step = 0, at_leave = -1, while_away = -1, at_release = -1, after_release = -1;
  Rect arrow{}, thumb_before{}, thumb_after{};
  Clock::time_point mark;
  w.SetTurnHook([&] {
    Rect r;
    switch (step) {
      case 0:
        if (!w.DialogItemRect(kImageBrightnessBar, 2, &arrow) ||
            !w.DialogItemRect(kImageBrightnessBar, 3, &thumb_before)) {
          return;
        }
        PushMouse(id, SDL_MOUSEMOTION, 0, CentreX(arrow), CentreY(arrow));
        PushMouse(id, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, CentreX(arrow), CentreY(arrow));
        step = 1;
        return;
      case 1:
        // More than one step: the press, and the repeats after it.
        if (lines() < 4) return;
        at_leave = lines();
        // Still held, the pointer leaves the arrow (up, over the dialog's face).
        PushMouse(id, SDL_MOUSEMOTION, 0, CentreX(arrow), arrow.top - 30);
        mark = Clock::now();
        step = 2;
        return;
      case 2:
        if (Clock::now() - mark < std::chrono::milliseconds(300)) return;
        while_away = lines();
        PushMouse(id, SDL_MOUSEMOTION, 0, CentreX(arrow), CentreY(arrow));
        step = 3;
        return;
      case 3:
        if (lines() < while_away + 2) return;
        {
          Surface held;
          rig.Shot("dummy_scroll_held.png", &held);
        }
        w.DialogItemRect(kImageBrightnessBar, 3, &thumb_after);
        PushMouse(id, SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, CentreX(arrow), CentreY(arrow));
        at_release = lines();
        mark = Clock::now();
        step = 4;
        return;
      case 4:
        if (Clock::now() - mark < std::chrono::milliseconds(300)) return;
        after_release = lines();
        if (w.DialogItemRect(IDCANCEL, 0, &r))
          PushClick(id, SDL_BUTTON_LEFT, CentreX(r), CentreY(r));
        step = 5;
        return;
      default:
        return;
    }
  });
  const auto start = Clock::now();
  int32_t position = -1;
  const intptr_t result = DialogBoxParam(
      kDialogPictureSettings, rig.vs().video_window,
      [&](WindowHandle d, uint32_t message, uintptr_t wparam, intptr_t lparam) -> intptr_t {
        if (message == WM_INITDIALOG) {
          SendDlgItemMessage(d, kImageBrightnessBar, SBM_SETRANGE, 0, 100);
          SendDlgItemMessage(d, kImageBrightnessBar, SBM_SETPOS, 50, 1);
          ShowWindow(GetDlgItem(d, IDCANCEL), true);
          return 1;
        }
        if (message == WM_HSCROLL) {
          codes.push_back(LoWord(wparam));
          WindowHandle bar = reinterpret_cast<WindowHandle>(lparam);
          position = static_cast<int32_t>(SendMessage(bar, SBM_GETPOS, 0, 0));
          if (LoWord(wparam) == SB_LINERIGHT) SendMessage(bar, SBM_SETPOS, ++position, 1);
        }
        if (message == WM_COMMAND && LoWord(wparam) == IDCANCEL) EndDialog(d, 77);
        if (Clock::now() - start > std::chrono::seconds(30)) EndDialog(d, -2);
        return 0;
      },
      0);
  w.SetTurnHook(nullptr);
  ASSERT_EQ(result, 77) << "the test's steps stopped at " << step;
  // Away from the arrow nothing came; back over it the steps went on; after the release none.
  EXPECT_GE(at_leave, 4);
  EXPECT_EQ(while_away, at_leave);
  EXPECT_GE(at_release, while_away + 2);
  EXPECT_EQ(after_release, at_release);
  // Every step was a line right, and one end of scroll came, last, when the button went up.
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), SB_ENDSCROLL);
  EXPECT_EQ(static_cast<int>(codes.size()), at_release + 1);
  EXPECT_EQ(position, 50 + at_release);
  // The thumb followed the procedure's position.
  EXPECT_GT(thumb_after.left, thumb_before.left);
}

TEST_F(DesktopDummyTest, UserDialogsAreTheUsersAndScriptDialogsTheScripts) {
  Camsim camera;
  CamsimOptions options;
  options.port = 0;
  options.audio_port = 0;
  std::string error;
  ASSERT_TRUE(camera.Start(options, &error)) << error;
  test::TempDriveC drive;
  std::ostringstream status;
  ViewerHost host(status, [] { return false; });
  host.Embed("http://127.0.0.1:" + std::to_string(camera.port()) + "/view.htm?Video=y");
  DesktopWindow w(host.control(), host.dispatch(), DesktopOptions{});
  ASSERT_TRUE(w.Open(&error)) << error;
  w.ServeHost(&host);
  const uint32_t id = w.window_id();
  ViewerState& vs = host.control().state();
  ASSERT_TRUE(RunWindowUntil(
      w, [&] { return vs.current_frame.load() != nullptr; }, 15000));

  // The test, as the user, leaves marks for the script in a property the page does not use (no
  // sound here): the script waits for the first while the user's dialog is open, then opens its
  // own picture-settings dialog and works it, and waits for the second once the user has tried
  // that dialog.
  constexpr uint16_t kUsersDialogOpen = 1601, kUserTriedScriptsDialog = 1602;
  std::istringstream script(
      "wait AudioPort == 1601 30000\n"
      "video_on\n"
      "Image_html()\n"
      "scroll 220 SB_LINERIGHT\n"
      "get 220\n"
      "wait AudioPort == 1602 30000\n"
      "get 220\n"
      "click 1\n"
      "get 220\n");
  std::ostringstream out, err;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  Clock::time_point marked;
  int step = 0;
  int32_t before = -1, after_user = -1;
  bool paused = true, script_dialog_was_inert = false;
  w.SetTurnHook([&] {
    Rect r;
    if (Clock::now() - start > std::chrono::seconds(30) && w.open_dialog() != nullptr) {
      EndDialog(w.open_dialog(), -2);  // the test is stuck: let everything end
      return;
    }
    switch (step) {
      case 0:
        // While the script waits, the user opens the dialog from the menu.
        PushClick(id, SDL_BUTTON_RIGHT, 200, 150);
        step = 1;
        return;
      case 1:
        if (!w.MenuItemRect(kCommandImage, &r)) return;
        PushClick(id, SDL_BUTTON_LEFT, CentreX(r), CentreY(r));
        step = 2;
        return;
      case 2:
        if (w.open_dialog() == nullptr || !w.open_dialog_is_users() ||
            !w.DialogItemRect(kImageBrightnessBar, 2, &r)) {
          return;
        }
        before = SettingsValue(vs, "brightness");
        PushClick(id, SDL_BUTTON_LEFT, CentreX(r), CentreY(r));
        step = 3;
        return;
      case 3:
        // The user's click works the user's dialog. The script's condition holds from now on,
        // yet it stays where it is for as long as the user's dialog is open.
        if (SettingsValue(vs, "brightness") != before + 1) return;
        if (marked == Clock::time_point{}) {
          host.control().put_AudioPort(kUsersDialogOpen);
          marked = Clock::now();
        }
        paused = paused && out.str().empty();
        if (Clock::now() - marked < std::chrono::milliseconds(300)) return;
        after_user = before + 1;
        EXPECT_TRUE(w.SaveScreenshot(ShotPath(drive, "dummy_user_dialog.png"), nullptr));
        if (!w.DialogItemRect(IDOK, 0, &r)) return;
        PushClick(id, SDL_BUTTON_LEFT, CentreX(r), CentreY(r));
        step = 4;
        return;
      case 4:
        // The script's own dialog: shown, but the user's click and Escape do not reach it.
        if (w.open_dialog() == nullptr || w.open_dialog_is_users() ||
            !w.DialogItemRect(IDOK, 0, &r)) {
          return;
        }
        EXPECT_TRUE(w.SaveScreenshot(ShotPath(drive, "dummy_script_dialog.png"), nullptr));
        PushClick(id, SDL_BUTTON_LEFT, CentreX(r), CentreY(r));
        PushKey(id, SDLK_ESCAPE);
        step = 5;
        return;
      case 5:
        script_dialog_was_inert = w.open_dialog() != nullptr && !w.open_dialog_is_users();
        host.control().put_AudioPort(kUserTriedScriptsDialog);
        step = 6;
        return;
      default:
        return;
    }
  });
  bool interrupted = false;
  const int errors = host.RunScript(script, "t", out, err, &interrupted);
  w.SetTurnHook(nullptr);
  EXPECT_EQ(step, 6);
  EXPECT_TRUE(paused) << "the script ran on while the user's dialog was open: " << out.str();
  EXPECT_TRUE(script_dialog_was_inert);
  // The script's lines reached its own dialog only, which the user's click left open: the
  // user's step is in the value the script reads, then the script's own step.
  const std::string value = std::to_string(after_user + 1);
  EXPECT_EQ(out.str(), "video_on = 1\n220 = " + value + "\n220 = " + value + "\n");
  EXPECT_EQ(err.str(), "t:9: get 220: no dialog is open\n");
  EXPECT_EQ(errors, 1);
  EXPECT_FALSE(interrupted);
  EXPECT_EQ(w.open_dialog(), nullptr);
  EXPECT_EQ(SettingsValue(vs, "brightness"), after_user + 1);
  w.ServeHost(nullptr);
  w.Close();
  camera.Stop();
}

// ---- Under a real X server ----

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && ci[0] != 0 && std::string(ci) != "0" && std::string(ci) != "false";
}

// xdotool against our window, by its X id; returns the exit status.
int XDoTool(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str());
}

class DesktopX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == 0) {
      if (InCi()) FAIL() << "no X display: the gui tests must run under Xvfb in CI (xvfb-run)";
      GTEST_SKIP() << "no X display (run under xvfb-run, as scripts/run-tests does)";
    }
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
      if (InCi()) FAIL() << "xdotool is missing (scripts/bootstrap installs it)";
      GTEST_SKIP() << "xdotool is missing (scripts/bootstrap installs it)";
    }
  }
};

TEST_F(DesktopX11, RealInputReachesTheControl) {
  test::ScopedEnv env;
  env.Set("SDL_VIDEODRIVER", "x11");
  env.Set("SDL_AUDIODRIVER", "dummy");
  DesktopRig rig;
  std::string error;
  ASSERT_TRUE(rig.Open(&error)) << error;
  DesktopWindow& w = rig.window();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.vs().current_frame.load() != nullptr; }, 15000));
  // The window as X knows it, raised and focused so that xdotool's input reaches it.
  std::string xid;
  ASSERT_TRUE(rig.RunWhile(
      [&] {
        for (int i = 0; i < 100 && xid.empty(); ++i) {
          FILE* p = popen("xdotool search --name '^ovix-view' 2>/dev/null | head -1", "r");
          char line[64] = {};
          if (p != nullptr && fgets(line, sizeof line, p) != nullptr) xid = std::strtok(line, "\n");
          if (p != nullptr) pclose(p);
          if (xid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      },
      10000));
  ASSERT_FALSE(xid.empty()) << "the window did not appear on the X server";
  rig.RunWhile([&] { XDoTool("windowactivate --sync " + xid); }, 5000);
  auto at = [&](int x, int y) {
    return "mousemove --window " + xid + " " + std::to_string(x) + " " + std::to_string(y);
  };

  // A screenshot shows the moving picture with the camera's texts and region marks.
  Surface a, b;
  ASSERT_TRUE(rig.Shot("x11_picture_a.png", &a));
  const uint64_t frames = rig.camera().Status().frames_sent;
  ASSERT_TRUE(rig.RunUntil([&] { return rig.camera().Status().frames_sent >= frames + 6; }, 10000));
  const uint64_t shown = w.frames_presented();
  ASSERT_TRUE(rig.RunUntil([&] { return w.frames_presented() >= shown + 2; }, 10000));
  ASSERT_TRUE(rig.Shot("x11_picture_b.png", &b));
  EXPECT_GT(Differing(a, b), 640 * 480 / 20) << "the picture does not move";
  // White overlay text in the top-left corner, and the green outline of region 2.
  const Rect region2{380, 40, 600, 200};
  EXPECT_GT(CountColour(b, 0xFFFFFF, Rect{0, 0, 200, 20}), 20);
  EXPECT_GT(CountColour(b, 0x00FF00, region2), 100);

  // A real right click opens the menu; choosing "zoom" arms it.
  ASSERT_TRUE(rig.RunWhile([&] { XDoTool(at(200, 150) + " click 3"); }, 10000));
  Rect zoom;
  ASSERT_TRUE(rig.RunUntil([&] { return w.MenuItemRect(212, &zoom); }, 5000));
  Surface menu;
  ASSERT_TRUE(rig.Shot("x11_menu.png", &menu));
  ASSERT_TRUE(rig.RunWhile([&] { XDoTool(at(CentreX(zoom), CentreY(zoom)) + " click 1"); }, 10000));
  ASSERT_TRUE(rig.RunUntil([&] { return rig.vs().view_mode.load() == 1; }, 5000));

  // Dragging a rectangle zooms: the selection completes and the painter applies it.
  ASSERT_TRUE(rig.RunWhile(
      [&] {
        XDoTool(at(100, 100) + " mousedown 1");
        for (int i = 1; i <= 5; ++i) {
          XDoTool(at(100 + i * 40, 100 + i * 30));
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        XDoTool("mouseup 1");
      },
      10000));
  ASSERT_TRUE(rig.RunUntil([&] { return rig.vs().view_mode.load() == 1001; }, 5000))
      << "view_mode " << rig.vs().view_mode.load() << " drag_state " << rig.vs().drag_state.load();
  EXPECT_EQ(rig.vs().drag_start_x.load(), 100);
  EXPECT_EQ(rig.vs().drag_start_y.load(), 100);
  EXPECT_EQ(rig.vs().drag_end_x.load(), 300);
  EXPECT_EQ(rig.vs().drag_end_y.load(), 250);
  // A frame painted after the change shows it: the third presented from now.
  const uint64_t before_zoom = w.frames_presented();
  ASSERT_TRUE(rig.RunUntil([&] { return w.frames_presented() >= before_zoom + 3; }, 10000));
  Surface zoomed;
  ASSERT_TRUE(rig.Shot("x11_zoomed.png", &zoomed));
  // The zoom view shows the picture without the region outlines; the texts stay.
  EXPECT_LT(CountColour(zoomed, 0x00FF00, region2), 10);
  EXPECT_GT(CountColour(zoomed, 0xFFFFFF, Rect{0, 0, 200, 20}), 20);

  // Ctrl+click saves a snapshot: the next painted frame writes it and counts it.
  const auto snapshots = [&] { return SettingsValue(rig.vs(), kSettingCount); };
  const int32_t before = snapshots();
  ASSERT_TRUE(
      rig.RunWhile([&] { XDoTool(at(320, 240) + " keydown ctrl click 1 keyup ctrl"); }, 10000));
  EXPECT_TRUE(rig.RunUntil([&] { return snapshots() == before + 1; }, 5000));
  EXPECT_EQ(rig.vs().snapshot_with_source.load(), 0);

  // A key reaches its method: Up turns the camera up.
  ASSERT_TRUE(rig.RunWhile([&] { XDoTool("key --window " + xid + " Up"); }, 10000));
  EXPECT_TRUE(rig.RunUntil(
      [&] {
        const auto motors = rig.camera().Status().motor_commands;
        return !motors.empty() && motors.back() == "up";
      },
      10000));

  // Q ends the window's loop.
  ASSERT_TRUE(rig.RunWhile([&] { XDoTool("key --window " + xid + " q"); }, 10000));
  EXPECT_TRUE(rig.RunUntil([&] { return w.quit_requested(); }, 5000));
}

}  // namespace
}  // namespace ovix
