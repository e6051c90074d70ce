// ovix-view as a user's program: the picture-settings dialog opened by a script line and driven
// line by line against the simulated camera, fed through a pipe so that each step can wait for
// the viewer's answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/camsim/camsim.h"
#include "tests/common/temp_drive.h"

extern char** environ;

namespace ovix {
namespace {

constexpr int kWaitMs = 20000;

bool WaitFor(const std::function<bool()>& pred, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// ovix-view reading its script from a pipe; its output goes to files in dir.
class PipedView {
 public:
  PipedView(const std::string& dir, const std::vector<std::string>& args) : dir_(dir) {
    previous_pipe_ = signal(SIGPIPE, SIG_IGN);  // a viewer that ended early fails the test only
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    to_child_ = fds[1];
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string kv = *e;
      if (kv.rfind("OVIX_DRIVE_C=", 0) != 0 && kv.rfind("SDL_AUDIODRIVER=", 0) != 0) {
        env_text.push_back(kv);
      }
    }
    env_text.push_back("OVIX_DRIVE_C=" + dir);
    env_text.push_back("SDL_AUDIODRIVER=dummy");
    env_text.push_back("XDG_CONFIG_HOME=" + dir + "/config");
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text = {OVIX_VIEW_EXE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, OVIX_VIEW_EXE, &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
  }
  ~PipedView() {
    EndInput();
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    signal(SIGPIPE, previous_pipe_);
  }
  bool started() const { return pid_ > 0; }
  bool Write(const std::string& lines) {
    return to_child_ >= 0 &&
           write(to_child_, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  }
  void EndInput() {
    if (to_child_ >= 0) close(to_child_);
    to_child_ = -1;
  }
  // The output lines so far.
  std::vector<std::string> Lines() const {
    std::ifstream in(dir_ + "/stdout");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits for the output to reach n lines and returns line n (1-based), or "" after the bound.
  std::string Line(size_t n) const {
    WaitFor([&] { return Lines().size() >= n; }, kWaitMs);
    const std::vector<std::string> lines = Lines();
    return lines.size() >= n ? lines[n - 1] : "";
  }
  std::string err() const {
    std::ifstream in(dir_ + "/stderr");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Wait(int timeout_ms) {
    WaitFor(
        [&] {
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
          exited_ = true;
          exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        },
        timeout_ms);
    return exited_;
  }
  int exit_code() const { return exit_code_; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
  void (*previous_pipe_)(int) = SIG_DFL;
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
