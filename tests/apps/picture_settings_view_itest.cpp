// ovix-view as a user's program: the picture-settings dialog opened by a script line and driven
// line by line against the simulated camera, fed through a pipe so that each step can wait for
// the viewer's answer.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "apps/camsim/camsim.h"
#include "tests/common/program_run.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"

namespace ovix {
namespace {

constexpr int kWaitMs = 20000;

// ovix-view reading its script from a pipe; its output goes to files in dir.
class PipedView : public test::ProgramRun {
 public:
  PipedView(const std::string& dir, const std::vector<std::string>& args)
      : ProgramRun(OVIX_VIEW_EXE, dir, args,
                   {{"OVIX_DRIVE_C", dir}, {"XDG_CONFIG_HOME", dir + "/config"}}, PipedInput{}),
        dir_(dir) {}
  // The output lines so far.
  std::vector<std::string> Lines() const {
    std::ifstream in(dir_ + "/stdout");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits for the output to reach n lines and returns line n (1-based), or "" after the bound.
  std::string Line(size_t n) const {
    test::WaitFor([&] { return Lines().size() >= n; }, kWaitMs);
    const std::vector<std::string> lines = Lines();
    return lines.size() >= n ? lines[n - 1] : "";
  }

 private:
  std::string dir_;
};

TEST(PictureSettingsScript, DialogSteersTheCameraAndTheSavedSettings) {
  test::TempDriveC drive;
  Camsim camera;
  CamsimOptions options;
  options.target_y = 80;
  options.picture_format = 1;
  options.width = 320;
  options.height = 240;
  ASSERT_TRUE(camera.Start(options));
  const std::string address =
      "http://127.0.0.1:" + std::to_string(camera.port()) + "/view.htm?Video=y";
  PipedView view(drive.root(), {"--headless", "--script", "-", address});
  ASSERT_TRUE(view.started());
  auto frames = [&] { return camera.Status().frames_sent; };
  ASSERT_TRUE(camera.WaitUntil([](const CamsimStatus& s) { return s.frames_sent >= 3; }, kWaitMs));

  // The EV row appears once the viewer has decoded a picture and knows its format; until then
  // the dialog shows it disabled at 0 and is closed again.
  size_t line = 0;
  bool ev_shown = false;
  for (int attempt = 0; attempt < 50 && !ev_shown; ++attempt) {
    ASSERT_TRUE(view.Write("Image_html()\nget 233\n"));
    const std::string shown = view.Line(++line);
    ASSERT_EQ(shown.rfind("233 = ", 0), 0u) << shown << view.err();
    ev_shown = shown == "233 = 50";
    if (!ev_shown) {
      ASSERT_TRUE(view.Write("click 1\n"));
      const uint64_t seen = frames();
      camera.WaitUntil([&](const CamsimStatus& s) { return s.frames_sent >= seen + 2; }, kWaitMs);
    }
  }
  ASSERT_TRUE(ev_shown);
  const std::vector<std::string> opened = camera.RequestLog();
  ASSERT_GE(opened.size(), 3u);
  EXPECT_EQ(opened[opened.size() - 2], "GET /cgi-bin/getTargetY.cgi?default\r\n\r\n");
  EXPECT_EQ(opened.back(), "GET /cgi-bin/getTargetY.cgi\r\n\r\n");

  ASSERT_TRUE(
      view.Write("get 234\n"
                 "scroll 233 SB_LINERIGHT\n"
                 "get 233\n"
                 "get 234\n"));
  EXPECT_EQ(view.Line(++line), "234 = \"0\"");
  EXPECT_EQ(view.Line(++line), "233 = 55");
  EXPECT_EQ(view.Line(++line), "234 = \"1\"");
  EXPECT_EQ(camera.RequestLog().size(), opened.size()) << "sent only when the user lets go";
  ASSERT_TRUE(view.Write("scroll 233 8\nget 234\n"));
  EXPECT_EQ(view.Line(++line), "234 = \"1\"");
  EXPECT_EQ(camera.RequestLog().back(), "GET /cgi-bin/setTargetY.cgi?y=99\r\n\r\n");
  EXPECT_EQ(camera.Status().target_y, 99);

  ASSERT_TRUE(
      view.Write("scroll 220 SB_THUMBTRACK 90\n"
                 "get 221\n"
                 "click 230\n"
                 "click 3\n"
                 "get 220\n"
                 "get 221\n"
                 "get 230\n"
                 "get 233\n"
                 "get 234\n"
                 "scroll 220 SB_THUMBPOSITION 77\n"
                 "click 230\n"
                 "click 1\n"));
  EXPECT_EQ(view.Line(++line), "221 = \"90\"");
  EXPECT_EQ(view.Line(++line), "220 = 45");
  EXPECT_EQ(view.Line(++line), "221 = \"45\"");
  EXPECT_EQ(view.Line(++line), "230 = 0");
  EXPECT_EQ(view.Line(++line), "233 = 50");
  EXPECT_EQ(view.Line(++line), "234 = \"0\"");
  EXPECT_EQ(camera.RequestLog().back(), "GET /cgi-bin/setTargetY.cgi?y=reset\r\n\r\n");
  EXPECT_EQ(camera.Status().target_y, 80);

  view.EndInput();
  ASSERT_TRUE(view.Wait(kWaitMs * 3));
  EXPECT_EQ(view.exit_code(), 0) << view.err();
  // The viewer stopped with its window and kept the dialog's values in the camera's file.
  const std::string index = drive.ReadFile("tmp/webcam/index");
  EXPECT_NE(index.find("brightness=77&\r\n"), std::string::npos) << index;
  EXPECT_NE(index.find("rotate=1&\r\n"), std::string::npos) << index;
}

}  // namespace
}  // namespace ovix
