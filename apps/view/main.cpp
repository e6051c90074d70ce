// ovix-view: hosts the camera viewer control.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "apps/view/demo/demo_camera.h"
#include "apps/view/desktop_host.h"
#include "apps/view/headless_host.h"
#include "apps/view/view_options.h"

int main(int argc, char** argv) {
  ovix::HostOptions options;
  ovix::DesktopOptions desktop;
  if (const auto status = ovix::ParseViewArguments(std::vector<std::string>(argv + 1, argv + argc),
                                                   &options, &desktop, std::cout, std::cerr)) {
    return *status;
  }
  if (options.action != ovix::HostOptions::Action::kRun) return ovix::RunRegistration(options);
  if (!options.headless && !ovix::DesktopDisplayAvailable()) {
    std::cerr << "ovix-view: no display ($DISPLAY and $WAYLAND_DISPLAY are unset); running "
                 "headless"
              << std::endl;
    options.headless = true;
  }
  const bool window = !options.headless;
  auto view = [&](const std::optional<std::string>& page) {
    return window ? ovix::RunDesktop(options, desktop, page) : ovix::RunHeadless(options, page);
  };
  if (options.demo) return ovix::RunDemo([&](const std::string& page) { return view(page); });
  std::optional<std::string> page;
  if (!options.page_address.empty()) page = options.page_address;
  return view(page);
}
