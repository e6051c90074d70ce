#pragma once
// ovix-view's options and its headless run: a ViewerHost per camera without a display, a
// script, the time to run, and the interrupt that ends it early.
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/view/wall_camera.h"
#include "state/recording_format.h"

namespace ovix {

struct HostOptions {
  enum class Action { kRun, kRegister, kUnregister };
  Action action = Action::kRun;
  bool headless = false;
  int demo = 0;                             // simulated cameras to start and view
  int seconds = -1;                         // -1: not given
  std::string script;                       // "" none, "-" standard input
  std::vector<std::string> page_addresses;  // page addresses, or HOST:PORT
  std::string screenshot;                   // "" none; written at the end of the run
  bool paced = false;  // the control's own display pacing instead of the live edge
  // What every camera's recordings hold in this run (--record-format); none: each camera's own
  // setting (compact, the camera's JPEG pictures, unless its list entry says otherwise).
  std::optional<RecordingFormat> record_format;
};

// Runs a control per camera until the script and the time are over, or SIGINT/SIGTERM; first
// says what each control understood from its address. With several cameras every status line
// begins with its camera's name; the script and the screenshot are the first camera's. Exit
// code: 0, or 1 when the script could not be read or had errors, or the screenshot could not be
// written.
int RunHeadless(const HostOptions& options, const std::vector<WallCamera>& cameras);
// One camera at page_address (none: a control without a page address).
int RunHeadless(const HostOptions& options, const std::optional<std::string>& page_address);

// A script file as the hosts read it; nullptr with a reason for a directory or an unreadable file.
std::unique_ptr<std::istream> OpenScript(const std::string& path, std::string* error);
// The script a run reads: none for "", standard input for "-", else the file (kept in *owned).
// False, with the reason printed, when the file cannot be read.
bool OpenScriptInput(const std::string& name, std::unique_ptr<std::istream>* owned,
                     std::istream** script);

// --register / --unregister against the per-user registry file. Exit code.
int RunRegistration(const HostOptions& options);

}  // namespace ovix
