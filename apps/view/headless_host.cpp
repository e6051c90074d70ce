/*
 * Runs ovix-view without a display. It builds one ViewerHost per camera, feeds an optional script
 * to the first one, runs for the requested seconds and writes an optional screenshot before
 * closing every host. OpenScriptInput turns the script option into a stream: it owns a file it
 * opens and only borrows standard input. With several cameras, the first host's waits are replaced
 * by a serve function that polls and paints every host, so one loop drives them all. Registration
 * is a separate path that adds or removes the server entry in the per-user registry file.
 */
#include "apps/view/headless_host.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "apps/view/interrupt.h"
#include "apps/view/page_summary.h"
#include "apps/view/viewer_host.h"
#include "control/registration.h"
#include "framework/com.h"
#include "link/stream_receiver.h"

namespace ovix {

namespace {

// Takes the executable's own path from /proc so registration names this binary. readlink does not
// terminate the string, hence the byte kept for the zero. A failure or empty result falls back to
// the bare program name.
std::string ModulePath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "ovix-view";
  path[n] = 0;
  return path;
}

}  // namespace

// A directory opens as a file here but reads as nothing, so it is refused first.
std::unique_ptr<std::istream> OpenScript(const std::string& path, std::string* error) {
  // The error_code overload keeps a missing or unreadable path from throwing. Such a path is not a
  // directory, so it goes on to the open below, which reports it.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *error = "script " + path + " is a directory";
    return nullptr;
  }
  auto file = std::make_unique<std::ifstream>(path);
  if (!*file) {
    *error = "cannot read script " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return file;
}

int RunRegistration(const HostOptions& options) {
  const std::string registry = DefaultRegistryPath();
  const bool add = options.action == HostOptions::Action::kRegister;
  // Registering records ModulePath as the server; unregistering needs only the registry.
  const HRESULT hr = add ? RegisterServer(registry, ModulePath()) : UnregisterServer(registry);
  if (Failed(hr)) {
    std::cerr << "ovix-view: " << (add ? "registration" : "unregistration") << " failed ("
              << HresultText(hr) << ") in " << registry << std::endl;
    return 1;
  }
  std::cerr << "ovix-view: " << (add ? "registered " : "unregistered ")
            << kOvixVersionIndependentProgId << " in " << registry << std::endl;
  return 0;
}

bool OpenScriptInput(const std::string& name, std::unique_ptr<std::istream>* owned,
                     std::istream** script) {
  *script = nullptr;
  // An empty name leaves *script null and still returns true, because having no script is not an
  // error.
  if (name == "-") {
    *script = &std::cin;
  } else if (!name.empty()) {
    std::string error;
    *owned = OpenScript(name, &error);
    if (*owned == nullptr) {
      std::cerr << "ovix-view: " << error << std::endl;
      return false;
    }
    *script = owned->get();
  }
  return true;
}

int RunHeadless(const HostOptions& options, const std::optional<std::string>& page_address) {
  return RunHeadless(options, std::vector<WallCamera>{WallCamera{"", page_address}});
}

int RunHeadless(const HostOptions& options, const std::vector<WallCamera>& cameras) {
  // The handlers go in before any host starts, so an interrupt during connection or the script is
  // seen by Interrupted().
  InstallInterruptHandlers();

  std::unique_ptr<std::istream> script_file;
  std::istream* script = nullptr;
  // The script is opened before the camera check, so an unreadable script fails the run with 1
  // first.
  if (!OpenScriptInput(options.script, &script_file, &script)) return 1;
  if (cameras.empty()) {
    std::cerr << "ovix-view: no camera to view" << std::endl;
    return 1;
  }

  int errors = 0;
  bool shot_failed = false;
  {
    std::vector<std::unique_ptr<ViewerHost>> hosts;
    for (const WallCamera& camera : cameras) {
      // Only with more than one camera does each host prefix its lines with the camera name, e.g.
      // "door: ".
      const std::string who = cameras.size() > 1 ? camera.name + ": " : "";
      hosts.push_back(std::make_unique<ViewerHost>(
          std::cerr, [] { return Interrupted(); }, who));
      ViewerHost& host = *hosts.back();
      host.Embed(camera.address);
      // The live edge is used unless --paced is given. A run-wide record format, when given,
      // overrides each camera's own.
      host.control().SetLiveEdge(!options.paced);
      host.control().SetRecordingFormat(options.record_format.value_or(camera.record_format));
      for (const std::string& line : DescribePageAddress(camera.address, host.control())) {
        std::cerr << "ovix-view: " << who << line << std::endl;
      }
    }
    // Every host is embedded and configured before any is activated, each at 640 by 480.
    for (auto& host : hosts) host->Activate(640, 480);
    ViewerHost& host = *hosts.front();
    if (hosts.size() > 1) {
      // The first host's waits serve every camera's status lines and paints.
      host.SetServe([&hosts](uint32_t ms) {
        for (auto& h : hosts) {
          h->PollStatus();
          h->ServePaint();
        }
        WaitForInterrupt(ms);
        return !Interrupted();
      });
    }

    bool interrupted = false;
    int seconds = options.seconds;
    if (script != nullptr) {
      const std::string source = options.script == "-" ? "stdin" : options.script;
      errors = host.RunScript(*script, source, std::cout, std::cerr, &interrupted);
      if (script->bad()) {
        std::cerr << "ovix-view: " << source << ": read error; the rest of the script is lost"
                  << std::endl;
        ++errors;
      }
      // After a script, an unset time (-1) becomes 0, while any seconds given are kept.
      if (seconds < 0) seconds = 0;
    }
    // An interrupt during the script skips the timed run; the screenshot below is still attempted.
    if (!interrupted) host.Run(seconds);
    if (Interrupted()) std::cerr << "ovix-view: interrupted; stopping" << std::endl;
    if (!options.screenshot.empty()) {
      std::string error;
      if (host.Screenshot(options.screenshot, &error)) {
        std::cerr << "ovix-view: screenshot " << options.screenshot << std::endl;
      } else {
        std::cerr << "ovix-view: screenshot " << options.screenshot << " not written: " << error
                  << std::endl;
        shot_failed = true;
      }
    }
    host.SetServe(nullptr);
    for (auto& h : hosts) h->Close();
  }
  // Script errors are reported first; a failed screenshot alone also gives exit code 1.
  if (errors > 0) {
    std::cerr << "ovix-view: " << errors << " script line(s) in error" << std::endl;
    return 1;
  }
  return shot_failed ? 1 : 0;
}

}  // namespace ovix
