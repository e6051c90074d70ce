// ovix-view's wall in a real X window when there is a display (the gui suite runs under Xvfb),
// else on SDL's dummy video driver, against simulated cameras on loopback: cameras
// added through the window's own form, tiles that move and enlarge, the camera list kept across
// a restart; every tile its own control, with the mouse, the menu, the dialogs and the sound
// going to the tile they belong to, at any window size.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/camsim/camsim.h"
#include "apps/view/camera_wall.h"
#include "apps/view/desktop_host.h"
#include "apps/view/viewer_host.h"
#include "control/ovix_control.h"
#include "framework/dialog.h"
#include "framework/gdi.h"
#include "framework/messages.h"
#include "media/image_file.h"
#include "resources/dialogs.h"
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
using test::PushText;
using Clock = std::chrono::steady_clock;

// Screenshots go to $OVIX_SHOT_DIR when it is set (to look at them), else nowhere.
void Shot(DesktopWindow& w, const std::string& name) {
  const char* keep = std::getenv("OVIX_SHOT_DIR");
  if (keep == nullptr || keep[0] == 0) return;
  std::string error;
  EXPECT_TRUE(w.SaveScreenshot(std::string(keep) + "/" + name, &error)) << error;
}

bool RunUntil(DesktopWindow& w, const std::function<bool()>& pred, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (Clock::now() >= end) return false;
    w.Run(10);
  }
  return true;
}

// The display's X server, or the dummy video driver without one; the dummy sound driver and a
// camera list of the test's own.
class WallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == 0) env_.Set("SDL_VIDEODRIVER", "dummy");
    env_.Set("SDL_AUDIODRIVER", "dummy");
    list_path_ = drive_.Path("config/ovix/cameras.toml");
  }

  // Cameras, each with a look of its own.
  void StartCameras(int n) {
    for (int i = 0; i < n; ++i) {
      cameras_.push_back(std::make_unique<Camsim>());
      CamsimOptions options;
      options.scene = i;
      ASSERT_TRUE(cameras_.back()->Start(options));
    }
  }
  std::string Address(int i) const {
    return "http://127.0.0.1:" + std::to_string(cameras_[i]->port()) + "/view.htm?Video=y";
  }

  // Clicks a field of the camera form and types into it.
  bool Type(DesktopWindow& w, const std::string& item, const std::string& text) {
    Rect r;
    if (!RunUntil(
            w, [&] { return w.CameraFormItemRect(item, &r); }, 5000))
      return false;
    PushClick(w.window_id(), SDL_BUTTON_LEFT, CentreX(r), CentreY(r));
    w.Run(50);
    if (!PushText(w.window_id(), text)) return false;
    w.Run(50);
    return true;
  }

  test::TempDriveC drive_;
  test::ScopedEnv env_;
  std::string list_path_;
  std::vector<std::unique_ptr<Camsim>> cameras_;
  std::ostringstream status_;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(WallTest, CamerasAddedInTheWindowMoveEnlargeAndAreThereAfterARestart) {
  StartCameras(2);
  std::string error;
  {
    CameraWall wall(status_, [] { return false; });
    ASSERT_TRUE(wall.OpenList(list_path_, &error)) << error;
    DesktopWindow w(DesktopOptions{});
    wall.ShowIn(&w);
    ASSERT_TRUE(w.Open(&error)) << error;
    const uint32_t id = w.window_id();
    EXPECT_EQ(w.tile_count(), 0);

    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      PushKey(id, SDLK_a);
      ASSERT_TRUE(RunUntil(
          w, [&] { return w.camera_form_open(); }, 5000));
      ASSERT_TRUE(Type(w, "name", "cam " + std::to_string(i + 1)));
      ASSERT_TRUE(Type(w, "host", "127.0.0.1"));
      ASSERT_TRUE(Type(w, "port", std::to_string(cameras_[i]->port())));
      ASSERT_TRUE(Type(w, "password", "pw"));
      if (i == 0) {
        // Try says in words that a picture came, while the window goes on drawing.
        Rect r;
        ASSERT_TRUE(w.CameraFormItemRect("try", &r));
        PushClick(id, SDL_BUTTON_LEFT, CentreX(r), CentreY(r));
        const uint64_t frames = w.frames_presented();
        ASSERT_TRUE(RunUntil(
            w, [&] { return w.camera_form_try_words().find("Picture received") == 0; }, 15000))
            << w.camera_form_try_words();
        EXPECT_GT(w.frames_presented(), frames + 2);
        Shot(w, "wall_add_camera_form.png");
      }
      Rect save;
      ASSERT_TRUE(w.CameraFormItemRect("save", &save));
      PushClick(id, SDL_BUTTON_LEFT, CentreX(save), CentreY(save));
      ASSERT_TRUE(RunUntil(
          w, [&] { return !w.camera_form_open(); }, 5000))
          << w.camera_form_error();
      EXPECT_EQ(w.tile_count(), i + 1);
      EXPECT_EQ(w.focused_tile(), i);
    }

    // Both tiles show new pictures, each in its own quarter of the window.
    const uint64_t a = w.tile_uploads(0), b = w.tile_uploads(1);
    ASSERT_TRUE(RunUntil(
        w, [&] { return w.tile_uploads(0) >= a + 5 && w.tile_uploads(1) >= b + 5; }, 20000));
    Rect left, right;
    ASSERT_TRUE(w.TilePictureRect(0, &left));
    ASSERT_TRUE(w.TilePictureRect(1, &right));
    EXPECT_LE(left.right, right.left);
    EXPECT_LE(right.right, 640);
    Shot(w, "wall_two_cameras.png");

    // A double click enlarges the second tile to the whole window; the first is not shown.
    PushClick(id, SDL_BUTTON_LEFT, CentreX(right), CentreY(right), 1);
    PushClick(id, SDL_BUTTON_LEFT, CentreX(right), CentreY(right), 2);
    ASSERT_TRUE(RunUntil(
        w, [&] { return w.enlarged(); }, 5000));
    Rect whole;
    ASSERT_TRUE(RunUntil(
        w, [&] { return w.TilePictureRect(1, &whole) && whole.right - whole.left == 640; }, 5000));
    EXPECT_EQ(whole.top, 0);
    EXPECT_EQ(whole.bottom, 480);
    EXPECT_FALSE(w.TilePictureRect(0, &left));
    EXPECT_EQ(w.focused_tile(), 1);
    w.Close();
    wall.ShowIn(nullptr);
  }

  // The list holds both cameras, for the user's eyes only.
  struct stat st {};
  ASSERT_EQ(stat(list_path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CameraList saved;
  ASSERT_TRUE(LoadCameraList(list_path_, &saved, &error)) << error;
  ASSERT_EQ(saved.cameras.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(saved.cameras[i].name, "cam " + std::to_string(i + 1));
    EXPECT_EQ(saved.cameras[i].port, cameras_[i]->port());
    EXPECT_EQ(saved.cameras[i].password, "pw");
  }

  // A second wall on the same file shows both again.
  CameraWall wall(status_, [] { return false; });
  ASSERT_TRUE(wall.OpenList(list_path_, &error)) << error;
  DesktopWindow w(DesktopOptions{});
  wall.ShowIn(&w);
  ASSERT_TRUE(w.Open(&error)) << error;
  ASSERT_EQ(w.tile_count(), 2);
  EXPECT_EQ(wall.name(0), "cam 1");
  EXPECT_EQ(wall.name(1), "cam 2");
  ASSERT_TRUE(RunUntil(
      w, [&] { return w.tile_uploads(0) >= 3 && w.tile_uploads(1) >= 3; }, 20000));
  w.Close();
  wall.ShowIn(nullptr);
}

// Each tile's control records as its camera's entry says, unless the run asks for one format.
TEST_F(WallTest, EachTileRecordsInItsCamerasFormat) {
  CameraList list;
  for (const char* name : {"compact", "raw"}) {
    CameraEntry c;
    c.name = name;
    c.host = "127.0.0.1";
    c.record_format =
        name == std::string("raw") ? RecordingFormat::kI420 : RecordingFormat::kCameraJpeg;
    list.cameras.push_back(c);
  }
  std::string error;
  ASSERT_TRUE(SaveCameraList(list_path_, list, &error)) << error;
  CameraWall wall(status_, [] { return false; });
  ASSERT_TRUE(wall.OpenList(list_path_, &error)) << error;
  ASSERT_EQ(wall.size(), 2u);
  EXPECT_EQ(wall.host(0).control().recording_format(), RecordingFormat::kCameraJpeg);
  EXPECT_EQ(wall.host(1).control().recording_format(), RecordingFormat::kI420);
  wall.SetControlSetUp([](COvix& control) { control.SetRecordingFormat(RecordingFormat::kI420); });
  EXPECT_EQ(wall.host(0).control().recording_format(), RecordingFormat::kI420);
}

TEST_F(WallTest, RemovingAsksFirstAndABrokenListIsNeverWrittenOver) {
  StartCameras(1);
  // A hand edit gone wrong: the wall shows it and refuses to change the file.
  const std::string broken = "[[camera]]\nname = \"x\"\nhost = \n";
  drive_.WriteFile("config/ovix/cameras.toml", broken);
  std::string error;
  {
    CameraWall wall(status_, [] { return false; });
    EXPECT_FALSE(wall.OpenList(list_path_, &error));
    EXPECT_NE(error.find("cameras.toml:3:"), std::string::npos) << error;
    DesktopWindow w(DesktopOptions{});
    wall.ShowIn(&w);
    ASSERT_TRUE(w.Open(&error)) << error;
    PushKey(w.window_id(), SDLK_a);
    ASSERT_TRUE(RunUntil(
        w, [&] { return !w.notice().empty(); }, 5000));
    EXPECT_NE(w.notice().find("cannot be changed"), std::string::npos) << w.notice();
    EXPECT_FALSE(w.camera_form_open());
    w.Close();
    wall.ShowIn(nullptr);
  }
  EXPECT_EQ(ReadText(list_path_), broken);

  // A good list: Delete asks, and only the answer removes the camera.
  CameraList list;
  for (const char* name : {"door", "yard"}) {
    CameraEntry entry;
    entry.name = name;
    entry.host = "127.0.0.1";
    entry.port = cameras_[0]->port();
    list.cameras.push_back(entry);
  }
  ASSERT_TRUE(SaveCameraList(list_path_, list, &error)) << error;
  CameraWall wall(status_, [] { return false; });
  ASSERT_TRUE(wall.OpenList(list_path_, &error)) << error;
  DesktopWindow w(DesktopOptions{});
  wall.ShowIn(&w);
  ASSERT_TRUE(w.Open(&error)) << error;
  w.FocusTile(0);
  PushKey(w.window_id(), SDLK_DELETE);
  Rect remove;
  ASSERT_TRUE(RunUntil(
      w, [&] { return w.RemoveConfirmRect(&remove); }, 5000));
  EXPECT_EQ(w.tile_count(), 2);
  PushClick(w.window_id(), SDL_BUTTON_LEFT, CentreX(remove), CentreY(remove));
  ASSERT_TRUE(RunUntil(
      w, [&] { return w.tile_count() == 1; }, 5000));
  ASSERT_TRUE(LoadCameraList(list_path_, &list, &error)) << error;
  ASSERT_EQ(list.cameras.size(), 1u);
  EXPECT_EQ(list.cameras[0].name, "yard");
  w.Close();
  wall.ShowIn(nullptr);
}

// Two cameras given for the run (never saved), in a 2x2 wall of 640x480.
class TwoTiles : public WallTest {
 protected:
  void SetUp() override {
    WallTest::SetUp();
    StartCameras(2);
    for (int i = 0; i < 2; ++i) wall_.AddGiven(WallCamera{"cam" + std::to_string(i), Address(i)});
    wall_.ShowIn(&window_);
    std::string error;
    ASSERT_TRUE(window_.Open(&error)) << error;
    ASSERT_TRUE(RunUntil(
        window_, [&] { return window_.tile_uploads(0) >= 2 && window_.tile_uploads(1) >= 2; },
        20000));
  }
  void TearDown() override {
    window_.Close();
    wall_.ShowIn(nullptr);
  }
  ViewerState& vs(int i) { return wall_.host(i).control().state(); }
  // A point of tile i's control, where the window shows it.
  void At(int i, int x, int y, int* wx, int* wy) {
    Rect r;
    ASSERT_TRUE(window_.TilePictureRect(i, &r));
    *wx = r.left + x * (r.right - r.left) / 640;
    *wy = r.top + y * (r.bottom - r.top) / 480;
  }

  CameraWall wall_{status_, [] { return false; }};
  DesktopWindow window_{DesktopOptions{}};
};

TEST_F(TwoTiles, MouseMenuAndDialogsGoToTheirTileAndOnlyTheFocusedOneIsHeard) {
  DesktopWindow& w = window_;
  const uint32_t id = w.window_id();
  // A click focuses the tile under it; the other is muted.
  int x = 0, y = 0;
  At(1, 200, 150, &x, &y);
  PushClick(id, SDL_BUTTON_LEFT, x, y);
  ASSERT_TRUE(RunUntil(
      w, [&] { return w.focused_tile() == 1; }, 5000));
  EXPECT_FALSE(wall_.host(1).control().sound_muted());
  EXPECT_TRUE(wall_.host(0).control().sound_muted());

  // The right tile's menu arms zoom on the right tile's control only.
  PushClick(id, SDL_BUTTON_RIGHT, x, y);
  Rect zoom;
  ASSERT_TRUE(RunUntil(
      w, [&] { return w.MenuItemRect(212, &zoom); }, 5000));
  // The menu opens where the click was.
  EXPECT_NEAR(zoom.left, x, 8);
  EXPECT_GE(zoom.top, y);
  EXPECT_LT(zoom.top, y + 100);
  PushClick(id, SDL_BUTTON_LEFT, CentreX(zoom), CentreY(zoom));
  ASSERT_TRUE(RunUntil(
      w, [&] { return vs(1).view_mode.load() == 1; }, 5000));
  EXPECT_EQ(vs(0).view_mode.load(), 0);
  ASSERT_TRUE(RunUntil(
      w, [&] { return !w.menu_open(); }, 5000));

  // A drag in the half-size tile lands in the control's own coordinates.
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  At(1, 100, 100, &x1, &y1);
  At(1, 300, 250, &x2, &y2);
  PushMouse(id, SDL_MOUSEMOTION, 0, x1, y1);
  PushMouse(id, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, x1, y1);
  for (int i = 1; i <= 4; ++i) {
    PushMouse(id, SDL_MOUSEMOTION, 0, x1 + (x2 - x1) * i / 4, y1 + (y2 - y1) * i / 4);
  }
  PushMouse(id, SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, x2, y2);
  ASSERT_TRUE(RunUntil(
      w, [&] { return vs(1).view_mode.load() == 1001; }, 5000))
      << "view_mode " << vs(1).view_mode.load();
  EXPECT_NEAR(vs(1).drag_start_x.load(), 100, 3);
  EXPECT_NEAR(vs(1).drag_start_y.load(), 100, 3);
  EXPECT_NEAR(vs(1).drag_end_x.load(), 300, 3);
  EXPECT_NEAR(vs(1).drag_end_y.load(), 250, 3);

  // Tab moves the focus, and the sound with it; a key acts on the focused tile.
  PushKey(id, SDLK_TAB);
  ASSERT_TRUE(RunUntil(
      w, [&] { return w.focused_tile() == 0; }, 5000));
  EXPECT_TRUE(wall_.host(1).control().sound_muted());
  EXPECT_FALSE(wall_.host(0).control().sound_muted());
  PushKey(id, SDLK_z);
  ASSERT_TRUE(RunUntil(
      w, [&] { return vs(0).view_mode.load() == 1; }, 5000));

  // The picture-settings dialog opened on a tile belongs to that tile's control.
  WindowHandle owner = nullptr;
  w.SetTurnHook([&] {
    if (w.open_dialog() == nullptr || owner != nullptr) return;
    owner = GetDialogOwner(w.open_dialog());
    PushKey(id, SDLK_ESCAPE);
  });
  PushKey(id, SDLK_i);
  ASSERT_TRUE(RunUntil(
      w, [&] { return owner != nullptr && w.open_dialog() == nullptr; }, 10000));
  w.SetTurnHook(nullptr);
  EXPECT_EQ(owner, vs(0).video_window);
}

TEST_F(WallTest, ASmallWindowScalesTheWholeControlAndKeepsEveryDialogReachable) {
  StartCameras(1);
  std::ostringstream status;
  ViewerHost host(status, [] { return false; });
  host.Embed(Address(0));
  DesktopOptions options;
  options.width = 320;
  options.height = 240;
  DesktopWindow w(host.control(), host.dispatch(), options);
  std::string error;
  ASSERT_TRUE(w.Open(&error)) << error;
  const uint32_t id = w.window_id();
  ViewerState& vs = host.control().state();
  ASSERT_TRUE(RunUntil(
      w, [&] { return w.tile_uploads(0) >= 3; }, 20000));
  // The control keeps its size; its whole surface is the tile's picture.
  EXPECT_EQ(GetClientRect(vs.video_window).right, 640);
  Rect r;
  ASSERT_TRUE(w.TilePictureRect(0, &r));
  EXPECT_EQ(r.right - r.left, 320);
  EXPECT_EQ(r.bottom - r.top, 240);

  // The region marks are where the control drew them, halved: region 2's outline, found in the
  // control's own surface, is in the screenshot at half its place, and only there.
  Rect outline{640, 480, -1, -1};
  {
    const Surface& surface = *vs.video_window->surface;
    SurfaceLock hold(surface);
    for (int32_t y = 0; y < surface.height(); ++y) {
      for (int32_t x = 0; x < surface.width(); ++x) {
        if ((surface.Row(y)[x] & 0xFFFFFF) != PixelOf(0x00FF00)) continue;
        outline = Rect{std::min(outline.left, x), std::min(outline.top, y),
                       std::max(outline.right, x), std::max(outline.bottom, y)};
      }
    }
  }
  ASSERT_GT(outline.right - outline.left, 40) << "the camera sent no region 2";
  const std::string bmp = drive_.Path("small.bmp");
  ASSERT_TRUE(w.SaveScreenshot(bmp, &error)) << error;
  Shot(w, "wall_320x240.png");
  std::vector<uint8_t> pixels;
  int32_t sw = 0, sh = 0;
  ASSERT_TRUE(ReadBmp24(bmp, &pixels, &sw, &sh, &error)) << error;
  ASSERT_EQ(sw, 320);
  // How much greener than grey a row of the screenshot is, on average, under the outline's top.
  auto greenness = [&](int y) {
    int sum = 0, n = 0;
    for (int x = outline.left / 2 + 3; x < outline.right / 2 - 3; ++x, ++n) {
      const uint8_t* p = pixels.data() + (static_cast<size_t>(sh - 1 - y) * sw + x) * 3;
      sum += p[1] - (p[0] + p[2]) / 2;
    }
    return sum / std::max(1, n);
  };
  const int edge = std::max(greenness(outline.top / 2), greenness(outline.top / 2 + 1));
  EXPECT_GT(edge, greenness(outline.top / 2 - 4) + 30);
  EXPECT_GT(edge, greenness(outline.top / 2 + 5) + 30);
  // Where the unscaled outline would be, nothing stands out.
  EXPECT_LT(greenness(outline.top), edge - 30);

  // A dialog larger than the window scrolls: its OK comes into reach and closes it.
  int step = 0;
  w.SetTurnHook([&] {
    Rect ok;
    if (w.open_dialog() == nullptr || !w.DialogItemRect(IDOK, 0, &ok)) return;
    if (step == 0) Shot(w, "wall_320x240_dialog.png");
    if (ok.right > 320 || ok.bottom > 240) {
      // The wheel scrolls the dialog under the mouse, down and to the right.
      if (step++ < 200) {
        PushMouse(id, SDL_MOUSEMOTION, 0, 160, 120);
        test::PushWheel(id, step % 2 == 0 ? -1 : 0, step % 2 == 1 ? -1 : 0);
      }
      return;
    }
    if (step < 1000) {
      PushClick(id, SDL_BUTTON_LEFT, CentreX(ok), CentreY(ok));
      step = 1000;
    }
  });
  const intptr_t result = DialogBoxParam(
      kDialogPictureSettings, vs.video_window,
      [&](WindowHandle d, uint32_t message, uintptr_t wparam, intptr_t) -> intptr_t {
        if (message == WM_COMMAND && LoWord(wparam) == IDOK) EndDialog(d, 5);
        return 0;
      },
      0);
  w.SetTurnHook(nullptr);
  EXPECT_EQ(result, 5) << "the dialog's OK was not reached (step " << step << ")";
  w.Close();
}

// ---- Under a real X server (plain Xvfb: no window manager) ----

// The X window's place and size as the X server has them: "X Y W H", or "" when not found.
std::string XGeometry() {
  FILE* p = popen(
      "w=$(xdotool search --name '^ovix-view' 2>/dev/null | head -1); [ -n \"$w\" ] && "
      "xdotool getwindowgeometry --shell $w 2>/dev/null",
      "r");
  if (p == nullptr) return "";
  std::map<std::string, std::string> v;
  char line[128];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::string l(line);
    const size_t eq = l.find('=');
    if (eq != std::string::npos) v[l.substr(0, eq)] = l.substr(eq + 1, l.find('\n') - eq - 1);
  }
  pclose(p);
  if (v.count("WIDTH") == 0) return "";
  return v["X"] + " " + v["Y"] + " " + v["WIDTH"] + " " + v["HEIGHT"];
}

TEST(WallX11, FullScreenCoversTheDisplayAndFGivesTheWindowBack) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == 0 ||
      std::system("command -v xdotool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs an X display and xdotool (scripts/run-tests runs the gui suite under "
                    "xvfb-run)";
  }
  test::ScopedEnv env;
  env.Set("SDL_VIDEODRIVER", "x11");
  env.Set("SDL_AUDIODRIVER", "dummy");
  test::TempDriveC drive;
  DesktopOptions options;
  options.width = 400;
  options.height = 300;
  DesktopWindow w(options);  // an empty wall is enough
  std::string error;
  ASSERT_TRUE(w.Open(&error)) << error;
  // Served while xdotool asks the X server.
  auto x_geometry_becomes = [&](const std::function<bool(const std::string&)>& pred) {
    std::string seen;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      auto asked = std::async(std::launch::async, XGeometry);
      while (asked.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) w.Run(10);
      seen = asked.get();
      if (pred(seen)) return seen;
    }
    ADD_FAILURE() << "the X window stayed at " << seen;
    return seen;
  };
  const std::string before = x_geometry_becomes(
      [](const std::string& g) { return g.find(" 400 300") != std::string::npos; });
  SDL_Rect bounds;
  ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0) << SDL_GetError();
  const std::string whole = std::to_string(bounds.x) + " " + std::to_string(bounds.y) + " " +
                            std::to_string(bounds.w) + " " + std::to_string(bounds.h);
  PushKey(w.window_id(), SDLK_f);
  x_geometry_becomes([&](const std::string& g) { return g == whole; });
  EXPECT_TRUE(w.fullscreen());
  // What is drawn covers the display too.
  const std::string shot = drive.Path("full.bmp");
  ASSERT_TRUE(w.SaveScreenshot(shot, &error)) << error;
  std::vector<uint8_t> pixels;
  int32_t sw = 0, sh = 0;
  ASSERT_TRUE(ReadBmp24(shot, &pixels, &sw, &sh, &error)) << error;
  EXPECT_EQ(sw, bounds.w);
  EXPECT_EQ(sh, bounds.h);
  PushKey(w.window_id(), SDLK_f);
  x_geometry_becomes([&](const std::string& g) { return g == before; });
  EXPECT_FALSE(w.fullscreen());
  int32_t ww = 0, wh = 0;
  w.WindowedSize(&ww, &wh);
  EXPECT_EQ(ww, 400);
  EXPECT_EQ(wh, 300);
  w.Close();
}

}  // namespace
}  // namespace ovix
