#include "apps/view/headless_host.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "apps/camsim/camsim.h"
#include "apps/view/script_runner.h"
#include "control/ovix_control.h"
#include "control/ovix_dispatch.h"
#include "control/registration.h"
#include "platform/com.h"

namespace ovix {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
  g_interrupted = 1;
}

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a script read from a terminal ends at the interrupt instead of waiting on.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool ParseSeconds(const std::string& text, int* seconds) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *seconds = std::atoi(text.c_str());
  return true;
}

std::string ModulePath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "ovix-view";
  path[n] = 0;
  return path;
}

// The container's side while the control runs: serves status lines and notices interrupts.
class HostLoop {
 public:
  explicit HostLoop(const ViewerState& vs) : vs_(vs) {}

  // Lets ms milliseconds pass; false as soon as an interrupt arrived.
  bool Wait(uint64_t ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      PollStatus();
      if (g_interrupted != 0) return false;
      const auto now = Clock::now();
      if (now >= end) return true;
      std::this_thread::sleep_for(
          std::min<Clock::duration>(end - now, std::chrono::milliseconds(50)));
    }
  }

  void PollStatus() {
    std::string status = vs_.status_text.Str();
    if (status == last_status_) return;
    last_status_ = std::move(status);
    std::cerr << "status: \"" << last_status_ << "\"" << std::endl;
  }

 private:
  const ViewerState& vs_;
  std::string last_status_;
};

}  // namespace

const char* HostUsage() {
  return "usage: ovix-view [--headless] [--seconds N] [--script FILE|-] [--demo | PAGE_ADDRESS]\n"
         "       ovix-view --register | --unregister\n"
         "  PAGE_ADDRESS  the address of the page embedding the control, e.g.\n"
         "                http://127.0.0.1:8080/view.htm?Video=y&Audio=y\n"
         "  --demo        view the simulated camera, started in-process on loopback\n"
         "  --script      run IOvix statements (Name = value, Name, Name(), sleep MS, # ...)\n"
         "  --seconds N   run N seconds (after the script, if any); default: until interrupted,\n"
         "                or 0 after a script\n";
}

bool ParseHostArguments(const std::vector<std::string>& args, HostOptions* o, std::string* error) {
  *o = HostOptions{};
  bool have_address = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&](std::string* value) {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return false;
      }
      *value = args[++i];
      return true;
    };
    if (a == "--headless") {
      o->headless = true;
    } else if (a == "--demo") {
      o->demo = true;
    } else if (a == "--register") {
      o->action = HostOptions::Action::kRegister;
    } else if (a == "--unregister") {
      o->action = HostOptions::Action::kUnregister;
    } else if (a == "--help" || a == "-h") {
      o->action = HostOptions::Action::kHelp;
    } else if (a == "--seconds") {
      std::string value;
      if (!next(&value)) return false;
      if (!ParseSeconds(value, &o->seconds)) {
        *error = "--seconds needs a whole number of seconds, not '" + value + "'";
        return false;
      }
    } else if (a == "--script") {
      if (!next(&o->script)) return false;
      if (o->script.empty()) {
        *error = "--script needs a file name or -";
        return false;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      *error = "unknown option " + a;
      return false;
    } else if (have_address) {
      *error = "only one page address can be given";
      return false;
    } else {
      o->page_address = a;
      have_address = true;
    }
  }
  if (o->demo && have_address) {
    *error = "--demo chooses the page address itself; give one or the other";
    return false;
  }
  return true;
}

int RunRegistration(const HostOptions& options) {
  const std::string registry = DefaultRegistryPath();
  const bool add = options.action == HostOptions::Action::kRegister;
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

int RunHeadless(const HostOptions& options) {
  g_interrupted = 0;
  InstallInterruptHandlers();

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
  {
    COvix control;
    DispatchTable dispatch = MakeOvixDispatch(control);
    HostLoop loop(control.state());
    // Without an address the container has no moniker, and the construction defaults stay.
    control.SetClientSite(std::make_shared<PageClientSite>(address));
    control.CreateControlWindow(640, 480);

    bool interrupted = false;
    int seconds = options.seconds;
    if (script != nullptr) {
      ScriptRunner runner(dispatch, std::cout, std::cerr,
                          [&loop](uint32_t ms) { return loop.Wait(ms); });
      errors = runner.Run(*script, options.script == "-" ? "stdin" : options.script);
      interrupted = runner.interrupted() || g_interrupted != 0;
      if (seconds < 0) seconds = 0;
    }
    if (!interrupted) {
      if (seconds >= 0) {
        loop.Wait(static_cast<uint64_t>(seconds) * 1000u);
      } else {
        while (loop.Wait(1000)) {
        }
      }
    }
    if (g_interrupted != 0) std::cerr << "ovix-view: interrupted; stopping" << std::endl;
    control.DestroyControlWindow();
    loop.PollStatus();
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
  return 0;
}

}  // namespace ovix
