// ovix-view: hosts the camera viewer control, one per camera, in a wall.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "apps/cameras/camera_list.h"
#include "apps/view/demo/demo_camera.h"
#include "apps/view/desktop_host.h"
#include "apps/view/headless_host.h"
#include "apps/view/view_options.h"
#include "apps/view/wall_camera.h"

int main(int argc, char** argv) {
  ovix::HostOptions options;
  ovix::DesktopOptions desktop;
  // A returned value means the run ends here, and it becomes the exit code.
  if (const auto status = ovix::ParseViewArguments(std::vector<std::string>(argv + 1, argv + argc),
                                                   &options, &desktop, std::cout, std::cerr)) {
    return *status;
  }
  // Registration and unregistration exit without viewing anything.
  if (options.action != ovix::HostOptions::Action::kRun) return ovix::RunRegistration(options);
  // Falls back to headless rather than failing when no display is reachable.
  if (!options.headless && !ovix::DesktopDisplayAvailable()) {
    std::cerr << "ovix-view: no display ($DISPLAY and $WAYLAND_DISPLAY are unset); running "
                 "headless"
              << std::endl;
    options.headless = true;
  }
  // On SDL's offscreen driver the window is drawn and never shown.
  if (const char* driver = std::getenv("SDL_VIDEODRIVER");
      driver != nullptr && std::string(driver) == "offscreen") {
    desktop.offscreen = true;
  }
  const bool window = !options.headless;

  std::vector<ovix::WallCamera> cameras;
  std::string error;
  if (!ovix::CamerasFromArguments(options.page_addresses, &cameras, &error)) {
    std::cerr << "ovix-view: " << error << std::endl;
    // Bad addresses exit with 2, as an empty saved list does.
    return 2;
  }
  // Without addresses: a script sets up a control of its own; else the saved cameras.
  std::string list_path;
  // A demo brings its own cameras, so neither fallback applies. list_path stays empty unless the
  // saved list is to be read.
  if (cameras.empty() && options.demo == 0) {
    if (!options.script.empty()) {
      cameras.push_back(ovix::WallCamera{"", std::nullopt});
    } else {
      list_path = ovix::DefaultCameraListPath();
    }
  }
  // The desktop run receives list_path itself. The headless path reads the saved list here: it
  // returns 1 when the list cannot be read and 2 when it holds no cameras, and reports each
  // skipped entry.
  auto view = [&](const std::vector<ovix::WallCamera>& given) {
    if (window) return ovix::RunDesktop(options, desktop, given, list_path);
    if (list_path.empty()) return ovix::RunHeadless(options, given);
    std::vector<ovix::WallCamera> saved;
    std::vector<std::string> skipped;
    if (!ovix::SavedCameras(list_path, &saved, &skipped, &error)) {
      std::cerr << "ovix-view: " << error << std::endl;
      return 1;
    }
    for (const std::string& line : skipped) std::cerr << "ovix-view: " << line << std::endl;
    if (saved.empty()) {
      std::cerr << "ovix-view: no saved cameras in " << list_path
                << "; give an address (ovix-view --help), or add cameras in the window"
                << std::endl;
      return 2;
    }
    return ovix::RunHeadless(options, saved);
  };
  // The demo count and the view function go to RunDemo, which decides the cameras that view
  // receives.
  if (options.demo > 0) return ovix::RunDemo(options.demo, view);
  return view(cameras);
}
