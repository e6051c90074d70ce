#pragma once
// ovix-view's command line and its headless host: the container side of the control without a
// display. It hands the control the page address through the client site, creates the control
// window (which starts the viewer), runs the script, and destroys the window at the end (which
// stops the viewer and saves the camera's settings).
#include <string>
#include <vector>

namespace ovix {

struct HostOptions {
  enum class Action { kRun, kRegister, kUnregister, kHelp };
  Action action = Action::kRun;
  bool headless = false;
  bool demo = false;
  int seconds = -1;    // -1: not given
  std::string script;  // "" none, "-" standard input
  std::string page_address;
};

// False with a message for a command line that cannot be run.
bool ParseHostArguments(const std::vector<std::string>& args, HostOptions* options,
                        std::string* error);
const char* HostUsage();

// Runs the control until the script and the time are over, or SIGINT/SIGTERM. Exit code: 0, or
// 1 when the script had errors or the demo camera could not start.
int RunHeadless(const HostOptions& options);

// --register / --unregister against the per-user registry file. Exit code.
int RunRegistration(const HostOptions& options);

}  // namespace ovix
