// ovix-view: hosts the camera viewer control.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "apps/view/demo/demo_camera.h"
#include "apps/view/desktop_host.h"
#include "apps/view/headless_host.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    // Without a page address, --demo or a script there is nothing to view: say how to ask.
    std::cerr << ovix::HostUsage();
    return 2;
  }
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
  if (!options.headless && !ovix::DesktopDisplayAvailable()) {
    std::cerr << "ovix-view: no display ($DISPLAY and $WAYLAND_DISPLAY are unset); running "
                 "headless"
              << std::endl;
    options.headless = true;
  }
  // Headless, the screenshot is the control window's own surface, written by the headless host.
  if (options.headless && options.screenshot.empty()) options.screenshot = desktop.screenshot;
  const bool window = !options.headless;
  auto view = [&](const std::optional<std::string>& page) {
    return window ? ovix::RunDesktop(options, desktop, page) : ovix::RunHeadless(options, page);
  };
  if (options.demo) return ovix::RunDemo([&](const std::string& page) { return view(page); });
  std::optional<std::string> page;
  if (!options.page_address.empty()) page = options.page_address;
  return view(page);
}
