// The status layer over ovix-view's pictures, against simulated cameras on loopback, in a window
// of one camera and on a tile of a 2x2 wall: what a tile says when its camera is reached, live,
// stalled, killed or refuses the account, and the marks of recording, snapshots, zoom and sound;
// the help over the picture and the window's own menu, which acts on the focused tile. The words
// are read from the window's record of what it drew over each tile, never from pixels; the
// screenshots go to $OVIX_SHOT_DIR when it is set, to be looked at.
#include <SDL.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/camsim/camsim.h"
#include "apps/view/desktop_host.h"
#include "control/ovix_control.h"
#include "control/ovix_dispatch.h"
#include "framework/dialog.h"
#include "framework/gdi.h"
#include "media/image_file.h"
#include "resources/dialogs.h"
#include "tests/common/bmp_surface.h"
#include "tests/common/case_name.h"
#include "tests/common/desktop_input.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_drive.h"

namespace ovix {
namespace {

using test::CentreX;
using test::CentreY;
using test::PrintTo;
using test::PushKey;
using test::PushMouse;
using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

void ClickCentre(uint32_t window_id, const Rect& r) {
  test::PushClick(window_id, SDL_BUTTON_LEFT, CentreX(r), CentreY(r));
}

// A loopback port whose accept queue is full: a connection to it hangs until it times out.
class UnansweredPort {
 public:
  bool Open() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      return false;
    }
    port_ = ntohs(a.sin_port);
    // One connection fills the queue; nobody accepts it.
    filler_ = socket(AF_INET, SOCK_STREAM, 0);
    return filler_ >= 0 && connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~UnansweredPort() {
    if (filler_ >= 0) close(filler_);
    if (listener_ >= 0) close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  uint16_t port_ = 0;
};

// The mean of red, green and blue over an area of the picture.
double Brightness(const Surface& s, const Rect& area) {
  double sum = 0;
  int n = 0;
  for (int32_t y = area.top; y < area.bottom && y < s.height(); ++y) {
    for (int32_t x = area.left; x < area.right && x < s.width(); ++x) {
      const uint32_t p = s.Row(y)[x];
      sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
      ++n;
    }
  }
  return n > 0 ? sum / (3.0 * n) : 0;
}

// How the camera under test is shown: alone in its window, or as the last (focused) tile of a
// 2x2 wall whose other tiles view cameras of their own.
struct Layout {
  const char* name;
  int tiles;
};

// The viewer of the camera under test (the simulator, or a port given) and its neighbours.
class StatusRig {
 public:
  StatusRig(const Layout& layout, DesktopOptions options = {}) : layout_(layout), window_(options) {
    for (int i = 0; i < layout.tiles; ++i) {
      controls_.push_back(std::make_unique<COvix>());
      dispatches_.push_back(std::make_unique<DispatchTable>(MakeOvixDispatch(*controls_[i])));
      window_.AddTile(*controls_[i], *dispatches_[i], "cam" + std::to_string(i + 1));
    }
  }
  ~StatusRig() {
    window_.Close();
    camera_.Stop();
  }

  // query ends the page address of the camera under test; with_sound gives it its sound (only
  // it: SDL's dummy sound driver opens one device at a time).
  bool OpenWithCamera(const CamsimOptions& camera, const std::string& query, std::string* error,
                      bool with_sound = false) {
    CamsimOptions options = camera;
    options.port = 0;
    if (with_sound) options.audio_port = 0;
    if (!camera_.Start(options, error)) return false;
    return OpenAt(camera_, query, error);
  }
  bool OpenAt(uint16_t port, const std::string& query, std::string* error) {
    Embed(subject(), port, 0, query);
    return OpenAll(error);
  }

  int subject() const { return layout_.tiles - 1; }
  bool wall() const { return layout_.tiles > 1; }

  bool RunUntil(const std::function<bool()>& pred, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (Clock::now() >= end) return false;
      window_.Run(10);
    }
    return true;
  }
  // True when a line the status layer drew over the tile contains part.
  bool Shows(const std::string& part, int tile = -1) const {
    for (const std::string& line : window_.StatusLayerText(tile < 0 ? subject() : tile)) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  bool RunUntilShown(const std::string& part, int timeout_ms, int tile = -1) {
    return RunUntil([&] { return Shows(part, tile); }, timeout_ms);
  }
  std::string Shown(int tile = -1) const {
    std::string all;
    for (const std::string& line : window_.StatusLayerText(tile < 0 ? subject() : tile)) {
      all += "[" + line + "] ";
    }
    return all;
  }

  // Where the tile under test shows its control's point (x, y) of 640x480.
  void At(int x, int y, int* wx, int* wy) const {
    Rect r;
    window_.TilePictureRect(subject(), &r);
    *wx = r.left + x * (r.right - r.left) / 640;
    *wy = r.top + y * (r.bottom - r.top) / 480;
  }
  void Drag(int x1, int y1, int x2, int y2) {
    int a = 0, b = 0, c = 0, d = 0;
    At(x1, y1, &a, &b);
    At(x2, y2, &c, &d);
    PushMouse(id(), SDL_MOUSEMOTION, 0, a, b);
    PushMouse(id(), SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, a, b);
    PushMouse(id(), SDL_MOUSEMOTION, 0, c, d);
    PushMouse(id(), SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, c, d);
  }

  // The window as drawn, named status2_<layout>_<name>.png: written where it can be looked at,
  // and read back.
  bool Shot(const std::string& name, Surface* out = nullptr) {
    const std::string file = std::string("status2_") + layout_.name + "_" + name + ".png";
    const char* keep = std::getenv("OVIX_SHOT_DIR");
    const std::string path =
        keep != nullptr && keep[0] != 0 ? std::string(keep) + "/" + file : drive_.Path(file);
    std::string error;
    if (!window_.SaveScreenshot(path, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    if (out == nullptr) return true;
    const std::string bmp = drive_.Path(name + ".bmp");
    if (!window_.SaveScreenshot(bmp, &error) || !test::ReadBmpSurface(bmp, out, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    return true;
  }

  COvix& control(int tile = -1) { return *controls_[tile < 0 ? subject() : tile]; }
  ViewerState& vs() { return control().state(); }
  DesktopWindow& window() { return window_; }
  Camsim& camera() { return camera_; }
  const test::TempDriveC& drive() const { return drive_; }
  uint32_t id() const { return window_.window_id(); }

 private:
  void Embed(int tile, uint16_t port, uint16_t audio_port, const std::string& query) {
    // The camera identifier runs to the address's end: the query comes last.
    std::string page = "http://127.0.0.1:" + std::to_string(port) + "/view.htm?Video=y";
    if (audio_port != 0) page += "&Audio=y&AudioPort=" + std::to_string(audio_port);
    page += query;
    controls_[tile]->SetClientSite(std::make_shared<PageClientSite>(Bstr::FromUtf8(page)));
  }
  bool OpenAt(const Camsim& camera, const std::string& query, std::string* error) {
    Embed(subject(), camera.port(), camera.audio_port(), query);
    return OpenAll(error);
  }
  // The neighbours' cameras, each with a look of its own, then the window, focused on the tile
  // under test.
  bool OpenAll(std::string* error) {
    for (int i = 0; i < subject(); ++i) {
      neighbours_.push_back(std::make_unique<Camsim>());
      CamsimOptions options;
      options.scene = i + 1;
      if (!neighbours_.back()->Start(options, error)) return false;
      Embed(i, neighbours_.back()->port(), neighbours_.back()->audio_port(), "");
    }
    if (!window_.Open(error)) return false;
    window_.FocusTile(subject());
    return true;
  }

  Layout layout_;
  test::TempDriveC drive_;
  std::vector<std::unique_ptr<Camsim>> neighbours_;
  Camsim camera_;
  std::vector<std::unique_ptr<COvix>> controls_;
  std::vector<std::unique_ptr<DispatchTable>> dispatches_;
  DesktopWindow window_;
};

const Layout kLayouts[] = {{"window", 1}, {"wall", 4}};

// SDL's dummy video driver (no display needed) and no sound device, for one test.
class StatusLayer : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    env_.Set("SDL_VIDEODRIVER", "dummy");
    env_.Set("SDL_AUDIODRIVER", "dummy");
  }
  test::ScopedEnv env_;
};

TEST_P(StatusLayer, SaysWhereItConnectsUntilTheCameraAnswers) {
  UnansweredPort port;
  ASSERT_TRUE(port.Open());
  StatusRig rig(GetParam());
  std::string error;
  ASSERT_TRUE(rig.OpenAt(port.port(), "", &error)) << error;
  const std::string connecting =
      "connecting to 127.0.0.1:" + std::to_string(port.port()) + " (attempt 1)";
  ASSERT_TRUE(rig.RunUntilShown(connecting, 3000)) << rig.Shown();
  // The title says it too, not the control's "Connect to Server".
  const char* title = SDL_GetWindowTitle(SDL_GetWindowFromID(rig.id()));
  EXPECT_NE(std::string(title).find(connecting), std::string::npos) << title;
  if (rig.wall()) {
    // The neighbours go live on their own tiles meanwhile.
    ASSERT_TRUE(rig.RunUntilShown("live", 15000, 0)) << rig.Shown(0);
    EXPECT_TRUE(rig.Shows(connecting)) << rig.Shown();
  }
  rig.Shot("connecting");
}

TEST_P(StatusLayer, AStalledCameraShowsNoPictureForWithinThreeSecondsOverTheDimmedPicture) {
  StatusRig rig(GetParam());
  CamsimOptions camera;
  camera.stall_after = 30;
  camera.stall_ms = 600000;
  std::string error;
  ASSERT_TRUE(rig.OpenWithCamera(camera, "", &error)) << error;
  ASSERT_TRUE(rig.RunUntilShown("live", 15000)) << rig.Shown();
  rig.Shot("live");
  // The camera stops sending with the connection open.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.camera().Status().frames_sent >= 30; }, 20000));
  const auto stalled = Clock::now();
  Surface live;
  ASSERT_TRUE(rig.Shot("stall_start", &live));
  ASSERT_TRUE(rig.RunUntilShown("no picture for", 3000))
      << "after " << MsSince(stalled) << " ms: " << rig.Shown();
  EXPECT_TRUE(rig.Shows("connected, but the camera sends nothing")) << rig.Shown();
  // The count goes on.
  ASSERT_TRUE(rig.RunUntilShown("no picture for 4 s", 5000)) << rig.Shown();
  Surface stale;
  ASSERT_TRUE(rig.Shot("no_picture", &stale));

  // The last picture stays, dimmed, on screen only: the control's own picture is as it was.
  Rect tile;
  ASSERT_TRUE(rig.window().TilePictureRect(rig.subject(), &tile));
  const int32_t h = tile.bottom - tile.top;
  const Rect band{tile.left, tile.top + h * 5 / 8, tile.right, tile.top + h * 7 / 8};
  const double before = Brightness(live, band), after = Brightness(stale, band);
  EXPECT_LT(after, before * 0.75) << "not dimmed";
  EXPECT_GT(after, before * 0.3) << "the last picture is gone";
  const Surface* surface = GetWindowSurface(rig.vs().video_window);
  ASSERT_NE(surface, nullptr);
  SurfaceLock hold(*surface);
  const Rect own{0, 300, 640, 420};
  const double own_before = Brightness(*surface, own);
  EXPECT_GT(own_before, after * 1.2) << "the control's own picture was dimmed";
}

// In a small window, and on a quarter of a 640x480 wall, the hint still reads whole.
TEST_P(StatusLayer, AWrongAccountShowsTheAccountHint) {
  DesktopOptions options;
  options.width = GetParam().tiles > 1 ? 640 : 320;
  options.height = GetParam().tiles > 1 ? 480 : 240;
  StatusRig rig(GetParam(), options);
  CamsimOptions camera;
  camera.account = "admin";
  camera.password = "secret";
  std::string error;
  ASSERT_TRUE(rig.OpenWithCamera(camera, "&Acc=admin&Pwd=wrong", &error)) << error;
  ASSERT_TRUE(rig.RunUntilShown("the camera refused the account (check user and password)", 10000))
      << rig.Shown();
  EXPECT_TRUE(rig.Shows("Acc and Pwd")) << rig.Shown();
  rig.Shot("refused");
  EXPECT_EQ(rig.vs().pictures_shown.load(), 0u);
}

TEST_P(StatusLayer, NotACameraOfThisKindIsSaid) {
  StatusRig rig(GetParam());
  CamsimOptions camera;
  camera.bad_marker_at = 1;
  std::string error;
  ASSERT_TRUE(rig.OpenWithCamera(camera, "", &error)) << error;
  ASSERT_TRUE(rig.RunUntilShown("not a camera of this kind", 10000)) << rig.Shown();
  rig.Shot("not_a_camera");
}

TEST_P(StatusLayer, RecordingSnapshotsZoomAndSoundLeaveTheirMarks) {
  // Tiles of 640x480, so the recording dialog over the tile leaves its REC mark in sight.
  DesktopOptions options;
  options.width = 640 * (GetParam().tiles > 1 ? 2 : 1);
  options.height = 480 * (GetParam().tiles > 1 ? 2 : 1);
  StatusRig rig(GetParam(), options);
  std::string error;
  ASSERT_TRUE(rig.OpenWithCamera(CamsimOptions{}, "&webcamID=CAM", &error, true)) << error;
  DesktopWindow& w = rig.window();
  ASSERT_TRUE(rig.RunUntilShown("live", 15000)) << rig.Shown();

  // Sound: the focused tile is heard.
  ASSERT_TRUE(rig.RunUntilShown("sound playing", 10000)) << rig.Shown();
  rig.Shot("sound_playing");

  // A snapshot: saved, with the file named; then one into a missing folder: failed, and why.
  PushKey(rig.id(), SDLK_s);
  ASSERT_TRUE(rig.RunUntilShown("snapshot saved (0CAM.jpg)", 5000)) << rig.Shown();
  rig.Shot("snapshot_saved");
  EXPECT_FALSE(rig.drive().ReadFile("tmp/webcam/0CAM.jpg").empty());
  const std::string folder = rig.drive().Path("tmp/webcam");
  const std::string kept = rig.drive().Path("webcam-kept");
  std::filesystem::rename(folder, kept);
  PushKey(rig.id(), SDLK_s);
  const bool failed_shown = rig.RunUntilShown("snapshot failed (cannot write 1CAM.jpg)", 5000);
  rig.Shot("snapshot_failed");
  std::filesystem::rename(kept, folder);
  EXPECT_TRUE(failed_shown) << rig.Shown();

  // Recording, from its dialog (which stays open while it records): the mark with the time and
  // the file's size, growing; after STOP it goes.
  int step = 0;
  bool rec_shown = false, rec_gone = false;
  const auto began = Clock::now();
  w.SetTurnHook([&] {
    Rect r;
    if (MsSince(began) > 30000 && w.open_dialog() != nullptr) {
      EndDialog(w.open_dialog(), -2);  // stuck: let the test go on and fail
      return;
    }
    if (step == 0 && w.DialogItemRect(kRecordStart, 0, &r)) {
      ClickCentre(rig.id(), r);
      step = 1;
    } else if (step == 1 && rig.Shows("REC 0:02") && !rig.Shows(", 0 B") &&
               w.DialogItemRect(kRecordStop, 0, &r)) {
      rec_shown = true;
      rig.Shot("rec");
      ClickCentre(rig.id(), r);
      step = 2;
    } else if (step == 2 && rig.vs().recorder_thread.load() == nullptr && !rig.Shows("REC") &&
               w.DialogItemRect(kRecordCancel, 0, &r)) {
      rec_gone = true;
      ClickCentre(rig.id(), r);
      step = 3;
    }
  });
  PushKey(rig.id(), SDLK_r);
  rig.RunUntil([&] { return step == 3 && w.open_dialog() == nullptr; }, 40000);
  w.SetTurnHook(nullptr);
  EXPECT_TRUE(rec_shown) << rig.Shown();
  EXPECT_TRUE(rec_gone) << rig.Shown();
  EXPECT_EQ(w.open_dialog(), nullptr);

  // Zoom: armed, then the rectangle dragged on the tile.
  PushKey(rig.id(), SDLK_z);
  ASSERT_TRUE(rig.RunUntilShown("zoom: drag a rectangle", 3000)) << rig.Shown();
  rig.Drag(100, 100, 300, 250);
  ASSERT_TRUE(rig.RunUntilShown("zoomed", 5000)) << rig.Shown();
  rig.Shot("zoomed");
  PushKey(rig.id(), SDLK_z);
  ASSERT_TRUE(rig.RunUntil([&] { return !rig.Shows("zoom"); }, 3000)) << rig.Shown();

  if (rig.wall()) {
    // The focus moves on: the tile's sound is muted, its player runs on.
    PushKey(rig.id(), SDLK_TAB);  // from the last tile to the first
    ASSERT_TRUE(rig.RunUntilShown("sound muted", 5000)) << rig.Shown();
    EXPECT_TRUE(rig.Shows("sound off", 0)) << rig.Shown(0);
  } else {
    rig.control().SetSoundMuted(true);
    ASSERT_TRUE(rig.RunUntilShown("sound muted", 5000)) << rig.Shown();
  }
  rig.Shot("sound_muted");
}

TEST_P(StatusLayer, HelpOpensWithF1OrQuestionMarkAndAnyKeyOrClickClosesIt) {
  StatusRig rig(GetParam());
  std::string error;
  ASSERT_TRUE(rig.OpenWithCamera(CamsimOptions{}, "", &error)) << error;
  DesktopWindow& w = rig.window();
  ASSERT_TRUE(rig.RunUntilShown("live", 15000)) << rig.Shown();

  PushKey(rig.id(), SDLK_F1);
  ASSERT_TRUE(rig.RunUntil([&] { return !w.HelpText().empty(); }, 3000));
  const std::vector<std::string>& help = w.HelpText();
  auto listed = [&](const std::string& line) {
    for (const std::string& l : help) {
      if (l == line) return true;
    }
    return false;
  };
  EXPECT_TRUE(listed("Arrows: turn the camera"));
  EXPECT_TRUE(listed("S: save a snapshot"));
  EXPECT_TRUE(listed("Right click: the camera's menu"));
  EXPECT_TRUE(listed("Double click: enlarge the tile to the whole window, and back"));
  EXPECT_TRUE(listed("any key or click closes this"));
  rig.Shot("help");
  // A key closes it and does nothing else: Q does not quit.
  PushKey(rig.id(), SDLK_q);
  ASSERT_TRUE(rig.RunUntil([&] { return !w.help_open(); }, 3000));
  EXPECT_FALSE(w.quit_requested());

  // ? opens it; a click closes it and does not reach the control (zoom stays armed, undragged).
  PushKey(rig.id(), SDLK_z);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.vs().view_mode.load() == 1; }, 3000));
  PushKey(rig.id(), SDLK_SLASH, KMOD_LSHIFT);
  ASSERT_TRUE(rig.RunUntil([&] { return w.help_open(); }, 3000));
  rig.Drag(200, 200, 300, 300);
  ASSERT_TRUE(rig.RunUntil([&] { return !w.help_open(); }, 3000));
  w.Run(100);
  EXPECT_EQ(rig.vs().view_mode.load(), 1);
  EXPECT_EQ(rig.vs().drag_state.load(), 1);
}

TEST_P(StatusLayer, TheWindowsMenuActsOnTheFocusedTile) {
  StatusRig rig(GetParam());
  std::string error;
  ASSERT_TRUE(rig.OpenWithCamera(CamsimOptions{}, "", &error)) << error;
  DesktopWindow& w = rig.window();
  ASSERT_TRUE(rig.RunUntilShown("live", 15000)) << rig.Shown();
  const auto open_menu = [&] {
    ClickCentre(rig.id(), w.MenuButton());
    return rig.RunUntil([&] { return w.host_menu_open(); }, 3000);
  };
  const auto choose = [&](HostCommand command) {
    Rect r;
    if (!rig.RunUntil([&] { return w.HostMenuItemRect(command, &r); }, 3000)) return false;
    ClickCentre(rig.id(), r);
    return true;
  };

  // The button's click opens the menu and reaches no tile: the focus stays.
  const uint32_t snapshots = rig.vs().snapshots_done.load();
  ASSERT_TRUE(open_menu());
  EXPECT_EQ(w.focused_tile(), rig.subject());
  EXPECT_EQ(rig.control(0).state().drag_state.load(), 0);
  Rect item;
  ASSERT_TRUE(rig.RunUntil([&] { return w.HostMenuItemRect(HostCommand::kQuit, &item); }, 3000));
  rig.Shot("host_menu");
  ASSERT_TRUE(choose(HostCommand::kSnapshot));
  EXPECT_TRUE(rig.RunUntil([&] { return rig.vs().snapshots_done.load() == snapshots + 1; }, 5000));
  EXPECT_TRUE(rig.RunUntil([&] { return !w.host_menu_open(); }, 3000));
  if (rig.wall()) {
    EXPECT_EQ(rig.control(0).state().snapshots_done.load(), 0u);
  }

  // Layout moves to the next grid; a camera cannot be added to cameras given for the run.
  ASSERT_TRUE(open_menu());
  ASSERT_TRUE(choose(HostCommand::kLayout));
  EXPECT_TRUE(rig.RunUntil([&] { return w.layout() == "1x1"; }, 3000)) << w.layout();
  ASSERT_TRUE(open_menu());
  ASSERT_TRUE(choose(HostCommand::kAddCamera));
  w.Run(100);
  EXPECT_FALSE(w.camera_form_open());
  PushKey(rig.id(), SDLK_ESCAPE);
  EXPECT_TRUE(rig.RunUntil([&] { return !w.host_menu_open(); }, 3000));
  EXPECT_FALSE(w.quit_requested());
  w.SetLayout("");

  // The presses the menu took had their releases: a drag on the picture is the control's whole.
  PushKey(rig.id(), SDLK_z);
  ASSERT_TRUE(rig.RunUntil([&] { return rig.vs().view_mode.load() == 1; }, 3000));
  rig.Drag(100, 100, 300, 250);
  EXPECT_TRUE(rig.RunUntil([&] { return rig.vs().view_mode.load() == 1001; }, 5000))
      << "drag state " << rig.vs().drag_state.load();
  PushKey(rig.id(), SDLK_z);

  ASSERT_TRUE(open_menu());
  ASSERT_TRUE(choose(HostCommand::kHelp));
  EXPECT_TRUE(rig.RunUntil([&] { return w.help_open(); }, 3000));
  PushKey(rig.id(), SDLK_SPACE);
  ASSERT_TRUE(rig.RunUntil([&] { return !w.help_open(); }, 3000));

  ASSERT_TRUE(open_menu());
  ASSERT_TRUE(choose(HostCommand::kQuit));
  EXPECT_TRUE(rig.RunUntil([&] { return w.quit_requested(); }, 3000));
}

INSTANTIATE_TEST_SUITE_P(Layouts, StatusLayer, ::testing::ValuesIn(kLayouts), test::CaseName());

// ---- Under a real X server, full screen ----

class StatusLayerX11 : public ::testing::TestWithParam<Layout> {};

TEST_P(StatusLayerX11, AKilledCameraShowsNoSignalWithinThreeSecondsInFullScreen) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == 0) {
    GTEST_SKIP() << "no X display (run under xvfb-run, as scripts/run-tests does)";
  }
  test::ScopedEnv env;
  env.Set("SDL_VIDEODRIVER", "x11");
  env.Set("SDL_AUDIODRIVER", "dummy");
  // Xvfb's GL drawable keeps its first size when the window goes full screen, so the GL
  // renderer would draw into a corner of it; SDL's own renderer follows the window.
  env.Set("SDL_RENDER_DRIVER", "software");
  DesktopOptions options;
  options.fullscreen = true;
  StatusRig rig(GetParam(), options);
  std::string error;
  ASSERT_TRUE(rig.OpenWithCamera(CamsimOptions{}, "", &error)) << error;
  ASSERT_TRUE(rig.RunUntilShown("live", 15000)) << rig.Shown();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.window().fullscreen(); }, 5000));
  rig.Shot("live_fullscreen");

  rig.camera().Stop();
  const auto killed = Clock::now();
  ASSERT_TRUE(rig.RunUntilShown("no signal since", 3000))
      << "after " << MsSince(killed) << " ms: " << rig.Shown();
  // The countdown is the receiver's real pause: "retrying in 3 s" at most after a failed try.
  ASSERT_TRUE(rig.RunUntilShown("retrying in", 5000)) << rig.Shown();
  EXPECT_FALSE(rig.Shows("retrying in 4 s")) << rig.Shown();
  Surface shot;
  ASSERT_TRUE(rig.Shot("no_signal_fullscreen", &shot));
  SDL_DisplayMode mode{};
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0) << SDL_GetError();
  EXPECT_EQ(shot.width(), mode.w);
  EXPECT_EQ(shot.height(), mode.h);
}

INSTANTIATE_TEST_SUITE_P(Layouts, StatusLayerX11, ::testing::ValuesIn(kLayouts), test::CaseName());

}  // namespace
}  // namespace ovix
