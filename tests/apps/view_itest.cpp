// ovix-view run as a program: scripts, page addresses on loopback, interrupts, registration.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/camsim/camsim.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"

extern char** environ;

namespace ovix {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// One run of ovix-view with its standard streams in files under dir.
class ViewRun {
 public:
  ViewRun(const std::string& dir, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env, const std::string& input = "")
      : dir_(dir) {
    { std::ofstream(dir_ + "/stdin") << input; }
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string kv = *e;
      const size_t eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    all["SDL_AUDIODRIVER"] = "dummy";
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : all) env_text.push_back(k + "=" + v);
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
    posix_spawn_file_actions_addopen(&actions, 0, (dir_ + "/stdin").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, OVIX_VIEW_EXE, &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ViewRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Waits at most timeout_ms for the program to end; false if it is still running.
  bool Wait(int timeout_ms) {
    for (int waited = 0; pid_ > 0 && !exited_ && waited <= timeout_ms; waited += 20) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exited_;
  }
  void Signal(int sig) { kill(pid_, sig); }
  bool started() const { return pid_ > 0; }
  int exit_code() const { return exit_code_; }
  std::string out() const { return ReadAll(dir_ + "/stdout"); }
  std::string err() const { return ReadAll(dir_ + "/stderr"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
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

}  // namespace
}  // namespace ovix
