// ovix-view run as a program: scripts, page addresses on loopback, interrupts, registration.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/cameras/camera_list.h"
#include "apps/camsim/camsim.h"
#include "media/image_file.h"
#include "platform/picture.h"
#include "tests/common/program_run.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"

namespace ovix {
namespace {

using test::Lines;
using test::ReadAll;

// One run of ovix-view with its standard streams in files under dir.
class ViewRun : public test::ProgramRun {
 public:
  ViewRun(const std::string& dir, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env, const std::string& input = "")
      : ProgramRun(OVIX_VIEW_EXE, dir, args, env, input) {}
};

constexpr int kRunTimeoutMs = 60000;

class ViewProgram : public ::testing::Test {
 protected:
  std::string dir() const { return drive_.root(); }
  std::string WriteScript(const std::string& text) {
    const std::string path = dir() + "/script.ovs";
    std::ofstream(path) << text;
    return path;
  }
  std::map<std::string, std::string> Env() const {
    return {{"OVIX_DRIVE_C", drive_.root()}, {"XDG_CONFIG_HOME", dir() + "/config"}};
  }
  test::TempDriveC drive_;
};

TEST_F(ViewProgram, ScriptStartStopWritesTheIndexFileAndKeepsItsValues) {
  drive_.WriteFile("tmp/webcam/CAMindex", "count=5&\r\nsmooth=30&\r\n");
  // Port 9 (discard) on loopback: nothing answers, the viewer only tries.
  const std::string script = WriteScript(
      "UserOnLine\n"
      "img_width\n"
      "IP = \"127.0.0.1\"\n"
      "Port = 9\n"
      "webcamID = \"CAM\"\n"
      "video_on = 1\n"
      "Start()\n"
      "sleep 100\n"
      "Stop()\n"
      "video_on\n");
  ViewRun run(dir(), {"--headless", "--script", script}, Env());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.Wait(kRunTimeoutMs));
  EXPECT_EQ(run.exit_code(), 0) << run.err();
  // A fresh process has seen no users-online byte yet.
  EXPECT_EQ(run.out(), "UserOnLine = 0\nimg_width = 0\nvideo_on = 1\n");
  const std::string index = drive_.ReadFile("tmp/webcam/CAMindex");
  EXPECT_EQ(Lines(index), 9);
  EXPECT_NE(index.find("count=5&\r\n"), std::string::npos);
  EXPECT_NE(index.find("smooth=30&\r\n"), std::string::npos);
  EXPECT_NE(index.find("brightness=45&\r\n"), std::string::npos);
}

TEST_F(ViewProgram, ScriptErrorsAreReportedWithLineNumbersAndFailTheRun) {
  ViewRun run(dir(), {"--headless", "--script", "-"}, Env(), "Port = 81\nFoo = 1\nPort\nPort(\n");
  ASSERT_TRUE(run.Wait(kRunTimeoutMs));
  EXPECT_EQ(run.exit_code(), 1);
  EXPECT_EQ(run.out(), "Port = 81\n");
  EXPECT_NE(run.err().find("stdin:2: unknown name 'Foo'"), std::string::npos) << run.err();
  EXPECT_NE(run.err().find("stdin:4: malformed line"), std::string::npos) << run.err();

  // A wait whose time runs out says so and fails the run; the script goes on.
  ViewRun waited(dir(), {"--headless", "--script", "-", "http://127.0.0.1:9/view.htm?Video=y"},
                 Env(), "wait img_width > 0 50\nPort\n");
  ASSERT_TRUE(waited.Wait(kRunTimeoutMs));
  EXPECT_EQ(waited.exit_code(), 1);
  EXPECT_EQ(waited.out(), "Port = 9\n");
  EXPECT_NE(waited.err().find("stdin:1: wait img_width > 0: still img_width = 0 after 50 ms\n"),
            std::string::npos)
      << waited.err();

  ViewRun missing(dir(), {"--headless", "--script", dir() + "/none.ovs"}, Env());
  ASSERT_TRUE(missing.Wait(kRunTimeoutMs));
  EXPECT_EQ(missing.exit_code(), 1);
  ViewRun usage(dir(), {"--seconds", "soon"}, Env());
  ASSERT_TRUE(usage.Wait(kRunTimeoutMs));
  EXPECT_EQ(usage.exit_code(), 2);
}

TEST_F(ViewProgram, PageAddressReachesTheCameraAndAnInterruptStopsCleanly) {
  Camsim camera;
  CamsimOptions options;
  options.bind_address = "127.0.0.7";
  options.audio_port = 0;
  ASSERT_TRUE(camera.Start(options));
  const std::string address =
      "http://127.0.0.7:" + std::to_string(camera.port()) +
      "/view.htm?Video=y&Audio=y&AudioPort=" + std::to_string(camera.audio_port());
  const std::string script = WriteScript("IP\nPort\nvideo_on\naudio_on\nAudioPort\ncookies\n");
  ViewRun run(dir(), {"--headless", "--seconds", "120", "--script", script, address}, Env());
  ASSERT_TRUE(run.started());
  // The interrupt comes once the script has printed its six lines and the camera streams.
  EXPECT_TRUE(test::WaitFor([&] { return Lines(run.out()) >= 6; }, 20000)) << run.out();
  EXPECT_TRUE(camera.WaitUntil([](const CamsimStatus& s) { return !s.streams.empty(); }, 20000));
  run.Signal(SIGTERM);
  ASSERT_TRUE(run.Wait(kRunTimeoutMs));
  EXPECT_EQ(run.exit_code(), 0) << run.err();
  EXPECT_EQ(run.out(), "IP = \"127.0.0.7\"\nPort = " + std::to_string(camera.port()) +
                           "\nvideo_on = 1\naudio_on = 1\nAudioPort = " +
                           std::to_string(camera.audio_port()) + "\ncookies = \"\"\n");
  EXPECT_NE(run.err().find("interrupted"), std::string::npos) << run.err();
  // The viewer stopped with its window and saved the settings.
  EXPECT_EQ(Lines(drive_.ReadFile("tmp/webcam/index")), 9);
}

TEST_F(ViewProgram, HeadlessViewerSurvivesTheCameraGoingAwayAndComingBack) {
  Camsim camera;
  CamsimOptions options;
  ASSERT_TRUE(camera.Start(options));
  options.port = camera.port();  // the camera comes back on the same port
  const std::string address =
      "http://127.0.0.1:" + std::to_string(camera.port()) + "/view.htm?Video=y";
  // The run ends by an interrupt once the viewer is back, however long the reconnect takes.
  ViewRun run(dir(), {"--headless", "--seconds", "600", address}, Env());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(camera.WaitUntil([](const CamsimStatus& s) { return s.frames_sent >= 10; }, 20000));
  camera.Stop();
  EXPECT_TRUE(test::WaitFor([&] { return run.err().find("Failed") != std::string::npos; }, 20000));
  ASSERT_TRUE(camera.Start(options));
  EXPECT_TRUE(camera.WaitUntil([](const CamsimStatus& s) { return s.frames_sent >= 10; }, 20000))
      << "the viewer reconnects";
  // Back on the stream: the connection message, or the frame rate that soon replaces it.
  auto back_after_failure = [&] {
    const std::string err = run.err();
    const size_t failed = err.find("status: \"Server Connected Failed \"");
    return failed != std::string::npos &&
           (err.find("status: \"Receiving data...\"", failed) != std::string::npos ||
            err.find("status: \"fps=", failed) != std::string::npos);
  };
  EXPECT_TRUE(test::WaitFor(back_after_failure, 20000)) << run.err();
  run.Signal(SIGTERM);
  ASSERT_TRUE(run.Wait(kRunTimeoutMs));
  EXPECT_EQ(run.exit_code(), 0) << run.err();
  const std::string err = run.err();
  const size_t first = err.find("status: \"Receiving data...\"");
  const size_t failed = err.find("status: \"Server Connected Failed \"", first);
  // Back on the stream: the connection message, or the frame rate that soon replaces it.
  const size_t again = std::min(err.find("status: \"Receiving data...\"", failed),
                                err.find("status: \"fps=", failed));
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_NE(failed, std::string::npos) << err;
  EXPECT_NE(again, std::string::npos) << err;
  // The status layer's words, a line per change: live, the outage with the time of the last
  // picture, live again.
  const size_t live = err.find("status: live\n");
  const size_t outage = err.find("status: no signal since ", live);
  EXPECT_NE(live, std::string::npos) << err;
  EXPECT_NE(outage, std::string::npos) << err;
  EXPECT_NE(err.find("status: live\n", outage), std::string::npos) << err;
  // The stream the viewer left open when it stopped was closed by name.
  EXPECT_TRUE(camera.WaitUntil([](const CamsimStatus& s) { return !s.closes.empty(); }, 5000));
}

TEST_F(ViewProgram, DemoViewsTheSimulatedCamera) {
  ViewRun run(dir(), {"--demo", "--headless", "--seconds", "1"}, Env());
  ASSERT_TRUE(run.Wait(kRunTimeoutMs));
  EXPECT_EQ(run.exit_code(), 0) << run.err();
  EXPECT_NE(run.err().find("simulated camera at http://127.0.0.1:"), std::string::npos)
      << run.err();
}

// Before any frame the window shows the status text centred on black, and the screenshot is
// that picture; a file that cannot be written fails the run with the reason.
TEST_F(ViewProgram, ScreenshotWritesWhatTheWindowShows) {
  // Port 9 (discard) on loopback: nothing answers, the viewer only tries.
  const std::string shot = dir() + "/shot.png";
  ViewRun run(
      dir(),
      {"--headless", "--seconds", "1", "--screenshot", shot, "http://127.0.0.1:9/view.htm?Video=y"},
      Env());
  ASSERT_TRUE(run.Wait(kRunTimeoutMs));
  EXPECT_EQ(run.exit_code(), 0) << run.err();
  Picture* picture = LoadPictureFile(shot.c_str());
  ASSERT_NE(picture, nullptr) << run.err();
  EXPECT_EQ(picture->width, 640);
  EXPECT_EQ(picture->height, 480);
  int white_middle = 0, other = 0;
  for (int row = 0; row < 480; ++row) {
    for (int x = 0; x < 640; ++x) {
      const uint8_t* p = &picture->pixels[(size_t(row) * 640 + x) * 3];
      const int sum = p[0] + p[1] + p[2];
      const bool middle = row > 200 && row < 280;  // rows counted from the bottom
      if (sum == 3 * 255 && middle) ++white_middle;
      if (sum != 0 && !middle) ++other;
    }
  }
  EXPECT_GT(white_middle, 30) << "the status text";
  EXPECT_EQ(other, 0) << "black everywhere else";
  ReleasePicture(picture);

  ViewRun bad(dir(),
              {"--headless", "--seconds", "0", "--screenshot", dir() + "/no/such/dir/x.png",
               "http://127.0.0.1:9/view.htm?Video=y"},
              Env());
  ASSERT_TRUE(bad.Wait(kRunTimeoutMs));
  EXPECT_EQ(bad.exit_code(), 1);
  EXPECT_NE(bad.err().find("not written"), std::string::npos) << bad.err();
}

TEST_F(ViewProgram, RegisterAndUnregister) {
  const std::string registry = dir() + "/config/ovix/registry.txt";
  ViewRun reg(dir(), {"--register"}, Env());
  ASSERT_TRUE(reg.Wait(kRunTimeoutMs));
  EXPECT_EQ(reg.exit_code(), 0) << reg.err();
  const std::string text = ReadAll(registry);
  EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\brelix.Ovix]"), std::string::npos);
  EXPECT_NE(text.find(std::string("@=\"") + OVIX_VIEW_EXE + "\""), std::string::npos);
  EXPECT_NE(text.find("@=\"131473\""), std::string::npos);

  ViewRun unreg(dir(), {"--unregister"}, Env());
  ASSERT_TRUE(unreg.Wait(kRunTimeoutMs));
  EXPECT_EQ(unreg.exit_code(), 0) << unreg.err();
  const std::string after = ReadAll(registry);
  EXPECT_EQ(after.find("brelix"), std::string::npos);
  EXPECT_NE(after.find("[HKEY_CLASSES_ROOT\\CLSID]"), std::string::npos);
}

// What a user sees for each kind of command line: the exit code, and a line on the stream it
// belongs to. Port 9 on loopback: nothing answers, so the runs are short.
TEST_F(ViewProgram, TellsWhatItUnderstoodAndWhenThereIsNothingToDo) {
  const std::string dir_script = dir() + "/scripts";
  std::filesystem::create_directories(dir_script);
  const struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* out;  // expected in standard output ("" nothing checked)
    const char* err;  // expected in standard error
    const char* not_err;
  } cases[] = {
      // Without arguments: the saved cameras, none yet (headless here: no display).
      {{}, 2, "", "no saved cameras", "status:"},
      {{"--help"}, 0, "usage: ovix-view", "", "usage"},
      {{"--seconds", "0", "--headless",
        "http://127.0.0.1:9/view.htm?Video=y&Audio=y&AudioPort=1600&webcamID=CAM"},
       0,
       "",
       "ovix-view: page address: host \"127.0.0.1\", port 9, video on, sound on (audio port "
       "1600), camera identifier \"CAM\"\n",
       "nothing to do"},
      {{"--seconds", "0", "--headless", "http://127.0.0.1:9/view.htm"},
       0,
       "",
       "nothing to do: the page address has neither Video=y nor Audio=y",
       "Connect to Server"},
      {{"--seconds", "0", "--headless", "http:///view.htm"},
       0,
       "",
       "nothing to do: the page address names no camera host",
       "Connect to Server"},
      // A page address the control refuses, or what is neither one nor HOST:PORT: refused
      // before anything starts, with the control's reason.
      {{"--seconds", "0", "--headless", "ftp://127.0.0.1:9/view.htm?Video=y&Acc=a&Pwd=b"},
       2,
       "",
       "the control refuses the page address: it does not begin with \"http://\"",
       "Connect to Server"},
      {{"--seconds", "0", "--headless", "127.0.0.1:9/view.htm"},
       2,
       "",
       "\"127.0.0.1:9/view.htm\": the port must be",
       "Connect to Server"},
      // Several cameras: each says what its control understood, after its name.
      {{"--seconds", "0", "--headless", "127.0.0.1:9", "http://127.0.0.1:19/view.htm?Video=y"},
       0,
       "",
       "ovix-view: 127.0.0.1:19: page address: host \"127.0.0.1\", port 19, video on",
       "nothing to do"},
      // Without an address the saved cameras are viewed; there are none yet.
      {{"--seconds", "0", "--headless"}, 2, "", "no saved cameras", "status:"},
      // A script without an address sets up a control of its own.
      {{"--headless", "--script", "-"}, 0, "", "no page address: nothing to view", "status:"},
      {{"--headless", "--script", dir_script}, 1, "", "is a directory", "status:"},
      {{"--headless", "--script", dir() + "/missing.ovs"}, 1, "", "cannot read script", ""},
      {{"--headless", "--script", dir() + "/script.ovs/x"}, 1, "", "cannot read script", ""},
  };
  WriteScript("Port\n");
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    ViewRun run(dir(), c.args, Env());
    ASSERT_TRUE(run.Wait(kRunTimeoutMs));
    EXPECT_EQ(run.exit_code(), c.exit_code) << run.err();
    EXPECT_NE(run.out().find(c.out), std::string::npos) << run.out();
    EXPECT_NE(run.err().find(c.err), std::string::npos) << run.err();
    if (c.not_err[0] != 0) {
      EXPECT_EQ(run.err().find(c.not_err), std::string::npos) << run.err();
    }
  }
}

// An unknown flag or a bad value ends the program at once: status 2, one line on standard error.
TEST_F(ViewProgram, WrongCommandLinesEndWithOneLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus", "http://127.0.0.1:9/view.htm?Video=y"},
      {"--seconds", "soon", "--headless"},
      {"--fps", "0", "--demo"},
      {"--size", "1x1", "--demo"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    ViewRun run(dir(), args, Env());
    ASSERT_TRUE(run.Wait(kRunTimeoutMs));
    EXPECT_EQ(run.exit_code(), 2);
    EXPECT_EQ(run.out(), "");
    EXPECT_EQ(Lines(run.err()), 1) << run.err();
    EXPECT_EQ(run.err().rfind("ovix-view: ", 0), 0u) << run.err();
    EXPECT_NE(run.err().find(args[0]), std::string::npos) << run.err();
  }
}

// Without an address the saved cameras are shown, on the dummy video driver here; the window's
// size, its layout and the focused camera are kept in the camera list and come back.
TEST_F(ViewProgram, TheSavedWallComesBackAsItWasLeft) {
  Camsim door, yard;
  ASSERT_TRUE(door.Start(CamsimOptions{}));
  ASSERT_TRUE(yard.Start(CamsimOptions{}));
  const std::string path = dir() + "/config/ovix/cameras.toml";
  CameraList list;
  for (const auto& [name, port] : {std::pair{"door", door.port()}, {"yard", yard.port()}}) {
    CameraEntry e;
    e.name = name;
    e.host = "127.0.0.1";
    e.port = port;
    list.cameras.push_back(e);
  }
  list.wall.layout = "3x3";
  list.wall.focused = "yard";
  std::string error;
  ASSERT_TRUE(SaveCameraList(path, list, &error)) << error;
  std::map<std::string, std::string> env = Env();
  env["SDL_VIDEODRIVER"] = "dummy";
  env["SDL_AUDIODRIVER"] = "dummy";

  const std::string first = dir() + "/first.bmp", second = dir() + "/second.bmp";
  {
    ViewRun run(dir(), {"--size", "500x350", "--seconds", "1", "--screenshot", first}, env);
    ASSERT_TRUE(run.Wait(kRunTimeoutMs));
    EXPECT_EQ(run.exit_code(), 0) << run.err();
  }
  CameraList kept;
  ASSERT_TRUE(LoadCameraList(path, &kept, &error)) << error;
  EXPECT_EQ(kept.cameras, list.cameras);
  EXPECT_EQ(kept.wall.width, 500);
  EXPECT_EQ(kept.wall.height, 350);
  EXPECT_EQ(kept.wall.layout, "3x3");
  EXPECT_EQ(kept.wall.focused, "yard");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Without --size the window opens as it was left.
  {
    ViewRun run(dir(), {"--seconds", "1", "--screenshot", second}, env);
    ASSERT_TRUE(run.Wait(kRunTimeoutMs));
    EXPECT_EQ(run.exit_code(), 0) << run.err();
  }
  std::vector<uint8_t> pixels;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ReadBmp24(second, &pixels, &w, &h, &error)) << error;
  EXPECT_EQ(w, 500);
  EXPECT_EQ(h, 350);
  // Both cameras were shown, one stream each.
  EXPECT_GE(door.Status().streams.size(), 2u);
  EXPECT_GE(yard.Status().streams.size(), 2u);
}

TEST_F(ViewProgram, ScriptHelpListsTheInterface) {
  ViewRun run(dir(), {"--headless", "--script", "-"}, Env(), "help\nPort\n");
  ASSERT_TRUE(run.Wait(kRunTimeoutMs));
  EXPECT_EQ(run.exit_code(), 0) << run.err();
  const std::string out = run.out();
  EXPECT_NE(out.find("\n  Start()  "), std::string::npos) << out;
  EXPECT_NE(out.find("\n  back_ground_img  "), std::string::npos) << out;
  // The listing goes on to the next statement.
  EXPECT_NE(out.find("\nPort = 80\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace ovix
