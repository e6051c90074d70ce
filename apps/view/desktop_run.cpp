// ovix-view's desktop run: a wall of ViewerHosts, one per camera, whose waits serve a window.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>

#include "apps/view/camera_wall.h"
#include "apps/view/desktop_host.h"
#include "apps/view/interrupt.h"
#include "apps/view/page_summary.h"
#include "apps/view/viewer_host.h"
#include "apps/view/wall_layout.h"
#include "platform/wave_out.h"

namespace ovix {

namespace {

// Discards what is written: a window shows the status line in its title instead.
class NullStream : public std::ostream {
 public:
  NullStream() : std::ostream(nullptr) {}
};

// The first window size: as given, else as the wall was left, else 640x480 a tile up to a 2x2
// wall.
void ChooseSize(const CameraWall& wall, DesktopOptions* desktop) {
  if (desktop->width > 0 && desktop->height > 0) return;
  if (const auto settings = wall.wall_settings();
      settings && settings->width >= 64 && settings->height >= 48) {
    desktop->width = std::min(settings->width, 8192);
    desktop->height = std::min(settings->height, 8192);
    return;
  }
  const int side = std::min(2, GridFor(static_cast<int>(wall.size())).columns);
  desktop->width = 640 * side;
  desktop->height = 480 * side;
}

}  // namespace

int RunDesktop(const HostOptions& options, const DesktopOptions& given,
               const std::vector<WallCamera>& cameras, const std::string& list_path) {
  InstallInterruptHandlers();

  std::unique_ptr<std::istream> script_file;
  std::istream* script = nullptr;
  if (!OpenScriptInput(options.script, &script_file, &script)) return 1;

  // Sound: said once, in one line, when the device cannot open; the picture goes on.
  std::string sound_problem;
  if (!WaveOutProbe(&sound_problem)) {
    std::cerr << "ovix-view: sound off (" << sound_problem << ")" << std::endl;
  }

  NullStream quiet;
  DesktopOptions desktop = given;
  int errors = 0;
  int result = 0;
  {
    // Offscreen nobody sees the title, so the status lines go to the terminal as headless.
    CameraWall wall(
        desktop.offscreen || desktop.print_status ? static_cast<std::ostream&>(std::cerr) : quiet,
        [] { return Interrupted(); });
    wall.SetControlSetUp([&options](COvix& control) {
      control.SetLiveEdge(!options.paced);
      if (options.record_format) control.SetRecordingFormat(*options.record_format);
    });
    std::string list_problem;
    if (!list_path.empty()) {
      if (!wall.OpenList(list_path, &list_problem)) {
        std::cerr << "ovix-view: " << list_problem << std::endl;
      } else if (wall.size() == 0) {
        std::cerr << "ovix-view: no cameras in " << list_path << " yet; press A in the window to "
                  << "add one" << std::endl;
      }
    }
    const size_t first_given = wall.size();
    for (const WallCamera& camera : cameras) wall.AddGiven(camera);
    // What each given camera's control understood from its address (saved cameras were checked
    // when they were saved).
    for (size_t i = first_given; i < wall.size(); ++i) {
      const std::string who = wall.size() > 1 ? wall.name(i) + ": " : "";
      for (const std::string& line :
           DescribePageAddress(cameras[i - first_given].address, wall.host(i).control())) {
        std::cerr << "ovix-view: " << who << line << std::endl;
      }
    }
    ChooseSize(wall, &desktop);
    DesktopWindow window(desktop);
    wall.ShowIn(&window);
    if (const auto settings = wall.wall_settings()) {
      window.SetLayout(settings->layout);
      for (size_t i = 0; i < wall.size(); ++i) {
        if (wall.name(i) == settings->focused) window.FocusTile(static_cast<int>(i));
      }
    }
    std::string error;
    if (!window.Open(&error)) {
      std::cerr << "ovix-view: " << error << std::endl;
      result = 1;
    } else {
      window.SetInterruptCheck([] { return Interrupted(); });
      bool ended = false;
      int seconds = options.seconds;
      if (script != nullptr) {
        // A script runs against the first camera, its waits serving the window; the script's
        // cameras are given ones, which the window does not remove meanwhile.
        if (wall.size() == 0) {
          std::cerr << "ovix-view: no camera to run the script against" << std::endl;
          errors = 1;
          ended = true;
        } else {
          window.ServeHost(&wall.host(0));
          const std::string source = options.script == "-" ? "stdin" : options.script;
          errors = wall.host(0).RunScript(*script, source, std::cout, std::cerr, &ended);
          window.ServeHost(nullptr);
          ended = ended || window.quit_requested();
          if (seconds < 0) seconds = 0;
        }
      }
      // Then the window alone, which serves every camera's status too; cameras come and go with
      // it.
      using Clock = std::chrono::steady_clock;
      const auto end = Clock::now() + std::chrono::seconds(std::max(seconds, 0));
      while (!ended && !window.Interrupted() && (seconds < 0 || Clock::now() < end)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (!window.Run(seconds < 0
                            ? 250u
                            : static_cast<uint32_t>(std::clamp<int64_t>(left.count(), 1, 250))))
          break;
      }
      if (Interrupted()) std::cerr << "ovix-view: interrupted; stopping" << std::endl;
      if (!desktop.screenshot.empty()) {
        if (window.SaveScreenshot(desktop.screenshot, &error)) {
          std::cerr << "ovix-view: screenshot " << desktop.screenshot << std::endl;
        } else {
          std::cerr << "ovix-view: screenshot " << desktop.screenshot << " not written: " << error
                    << std::endl;
        }
      }
      // The wall is remembered as it was left: size, layout and the focused camera.
      WallSettings settings;
      window.WindowedSize(&settings.width, &settings.height);
      settings.layout = window.layout();
      if (window.focused_tile() >= 0) settings.focused = wall.name(window.focused_tile());
      if (!wall.SaveWallSettings(settings, &error)) {
        std::cerr << "ovix-view: the wall's size and layout were not kept: " << error << std::endl;
      }
    }
    // Destroys the controls' windows (the viewers stop, the settings are saved).
    window.Close();
    wall.ShowIn(nullptr);
    for (size_t i = 0; i < wall.size(); ++i) wall.host(i).PollStatus();
  }
  if (errors > 0) {
    std::cerr << "ovix-view: " << errors << " script line(s) in error" << std::endl;
    return 1;
  }
  return result;
}

}  // namespace ovix
