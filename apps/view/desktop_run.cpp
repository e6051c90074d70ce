// ovix-view's desktop run: the container side of the control with a window.
#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "apps/camsim/camsim.h"
#include "apps/view/desktop_host.h"
#include "apps/view/script_runner.h"
#include "control/ovix_control.h"
#include "control/ovix_dispatch.h"
#include "platform/com.h"
#include "platform/dialog.h"
#include "platform/wave_out.h"

namespace ovix {

namespace {

volatile std::sig_atomic_t g_desktop_interrupted = 0;

extern "C" void OnDesktopInterrupt(int) {
  g_desktop_interrupted = 1;
}

// The window's loop notices SIGINT/SIGTERM within one frame and closes like the window would.
void InstallDesktopInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnDesktopInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Serves the window for ms, in short turns so that an interrupt ends it at once; without a
// display it also prints the status line whenever it changes.
class DesktopLoop {
 public:
  DesktopLoop(DesktopWindow& window, const ViewerState& vs, bool print_status)
      : window_(window), vs_(vs), print_status_(print_status) {}

  bool Wait(uint64_t ms) {
    for (;;) {
      PollStatus();
      if (g_desktop_interrupted != 0) window_.RequestQuit();
      const uint32_t turn = ms < 50 ? static_cast<uint32_t>(ms) : 50;
      if (!window_.Run(turn)) return false;
      ms -= turn;
      if (ms == 0) return true;
    }
  }

  void PollStatus() {
    if (!print_status_) return;
    std::string status = vs_.status_text.Str();
    if (status == last_status_) return;
    last_status_ = std::move(status);
    std::cerr << "status: \"" << last_status_ << "\"" << std::endl;
  }

 private:
  DesktopWindow& window_;
  const ViewerState& vs_;
  bool print_status_;
  std::string last_status_;
};

}  // namespace

int RunDesktop(const HostOptions& options, const DesktopOptions& desktop) {
  g_desktop_interrupted = 0;
  InstallDesktopInterruptHandlers();

  std::unique_ptr<std::istream> script_file;
  std::istream* script = nullptr;
  if (options.script == "-") {
    script = &std::cin;
  } else if (!options.script.empty()) {
    script_file = std::make_unique<std::ifstream>(options.script);
    if (!*script_file) {
      std::cerr << "ovix-view: cannot read script " << options.script << std::endl;
      return 1;
    }
    script = script_file.get();
  }

  // Sound: said once, in one line, when the device cannot open; the picture goes on.
  std::string sound_problem;
  if (!WaveOutProbe(&sound_problem)) {
    std::cerr << "ovix-view: sound off (" << sound_problem << ")" << std::endl;
  }

  Camsim camera;
  std::optional<Bstr> address;
  if (options.demo) {
    CamsimOptions camera_options;
    camera_options.port = 0;
    camera_options.audio_port = 0;
    std::string error;
    if (!camera.Start(camera_options, &error)) {
      std::cerr << "ovix-view: the simulated camera did not start: " << error << std::endl;
      return 1;
    }
    const std::string page =
        "http://127.0.0.1:" + std::to_string(camera.port()) +
        "/view.htm?Video=y&Audio=y&AudioPort=" + std::to_string(camera.audio_port());
    address = Bstr::FromUtf8(page);
    std::cerr << "ovix-view: simulated camera at " << page << std::endl;
  } else if (!options.page_address.empty()) {
    address = Bstr::FromUtf8(options.page_address);
  }

  int errors = 0;
  int result = 0;
  {
    COvix control;
    DispatchTable dispatch = MakeOvixDispatch(control);
    control.SetClientSite(std::make_shared<PageClientSite>(address));
    DesktopWindow window(control, dispatch, desktop);
    std::string error;
    if (!window.Open(&error)) {
      std::cerr << "ovix-view: " << error << std::endl;
      result = 1;
    } else {
      DesktopLoop loop(window, control.state(), desktop.offscreen);
      bool ended = false;
      int seconds = options.seconds;
      if (script != nullptr) {
        ScriptRunner runner(dispatch, std::cout, std::cerr,
                            [&loop](uint32_t ms) { return loop.Wait(ms); });
        errors = runner.Run(*script, options.script == "-" ? "stdin" : options.script);
        ended = runner.interrupted() || window.quit_requested();
        if (seconds < 0) seconds = 0;
      }
      if (!ended) {
        if (seconds >= 0) {
          loop.Wait(static_cast<uint64_t>(seconds) * 1000u);
        } else {
          while (loop.Wait(1000)) {
          }
        }
      }
      if (g_desktop_interrupted != 0) std::cerr << "ovix-view: interrupted; stopping" << std::endl;
      if (!desktop.screenshot.empty()) {
        if (window.SaveScreenshot(desktop.screenshot, &error)) {
          std::cerr << "ovix-view: screenshot " << desktop.screenshot << std::endl;
        } else {
          std::cerr << "ovix-view: screenshot " << desktop.screenshot << " not written: " << error
                    << std::endl;
        }
      }
      loop.PollStatus();
    }
    window.Close();
  }
  if (options.demo) {
    const CamsimStatus status = camera.Status();
    std::cerr << "ovix-view: the simulated camera sent " << status.frames_sent << " frames on "
              << status.streams.size() << " stream(s) and " << status.audio_answers
              << " sound answers; " << status.closes.size() << " stream close request(s)"
              << std::endl;
  }
  camera.Stop();
  if (errors > 0) {
    std::cerr << "ovix-view: " << errors << " script line(s) in error" << std::endl;
    return 1;
  }
  return result;
}

}  // namespace ovix
