// ovix-view: hosts the camera viewer control.
#include <iostream>
#include <string>
#include <vector>

#include "apps/view/desktop_host.h"
#include "apps/view/headless_host.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ovix::HostOptions options;
  ovix::DesktopOptions desktop;
  std::string error;
  if (!ovix::TakeDesktopArguments(&args, &desktop, &error) ||
      !ovix::ParseHostArguments(args, &options, &error)) {
    std::cerr << "ovix-view: " << error << "\n" << ovix::HostUsage();
    return 2;
  }
  switch (options.action) {
    case ovix::HostOptions::Action::kHelp:
      std::cout << ovix::HostUsage() << ovix::DesktopUsage() << ovix::DesktopHelpTail();
      return 0;
    case ovix::HostOptions::Action::kRegister:
    case ovix::HostOptions::Action::kUnregister:
      return ovix::RunRegistration(options);
    case ovix::HostOptions::Action::kRun:
      break;
  }
  if (options.headless) return ovix::RunHeadless(options);
  if (!ovix::DesktopDisplayAvailable()) {
    std::cerr << "ovix-view: no display ($DISPLAY and $WAYLAND_DISPLAY are unset); running "
                 "headless"
              << std::endl;
    options.headless = true;
    if (desktop.screenshot.empty()) return ovix::RunHeadless(options);
    // The screenshot is drawn by the window code, on SDL's offscreen driver.
    desktop.offscreen = true;
  }
  return ovix::RunDesktop(options, desktop);
}
