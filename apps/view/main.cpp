// ovix-view: hosts the camera viewer control.
#include <iostream>
#include <string>
#include <vector>

#include "apps/view/demo/demo_camera.h"
#include "apps/view/headless_host.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    // Without a page address, --demo or a script there is nothing to view: say how to ask.
    std::cerr << ovix::HostUsage();
    return 2;
  }
  ovix::HostOptions options;
  std::string error;
  if (!ovix::ParseHostArguments(args, &options, &error)) {
    std::cerr << "ovix-view: " << error << "\n" << ovix::HostUsage();
    return 2;
  }
  switch (options.action) {
    case ovix::HostOptions::Action::kHelp:
      std::cout << ovix::HostUsage();
      return 0;
    case ovix::HostOptions::Action::kRegister:
    case ovix::HostOptions::Action::kUnregister:
      return ovix::RunRegistration(options);
    case ovix::HostOptions::Action::kRun:
      break;
  }
  return options.demo ? ovix::RunDemo(options) : ovix::RunHeadless(options);
}
