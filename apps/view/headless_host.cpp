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

}  // namespace

// A directory opens as a file here but reads as nothing, so it is refused first.
std::unique_ptr<std::istream> OpenScript(const std::string& path, std::string* error) {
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

const char* HostUsage() {
  return "usage: ovix-view [--headless] [--paced] [--seconds N] [--script FILE|-]\n"
         "                 [--screenshot FILE] [--record-format mjpg|i420] [--demo | "
         "PAGE_ADDRESS]\n"
         "       ovix-view --register | --unregister | --help\n"
         "  PAGE_ADDRESS  the address of the page embedding the control, e.g.\n"
         "                http://127.0.0.1:8080/view.htm?Video=y&Audio=y\n"
         "                (Video=y: video, Audio=y: sound; without them there is nothing to do)\n"
         "  --demo        view the simulated camera, started in-process on loopback\n"
         "  --script      run IOvix statements (Name = value, Name, Name(), sleep MS, # ...);\n"
         "                the statement help lists the names\n"
         "  --paced       show frames at the control's own pace, which keeps five to ten frames\n"
         "                waiting (about 0.2 to 0.4 s behind the camera); by default the newest\n"
         "                frame is shown at once and older waiting ones are skipped\n"
         "  --seconds N   run N seconds (after the script, if any); default: until interrupted,\n"
         "                or 0 after a script\n"
         "  --screenshot FILE  at the end, write what the control's window shows as PNG\n"
         "                (BMP when FILE ends in .bmp)\n"
         "  --record-format  what recordings hold: mjpg (default) the camera's JPEG pictures as\n"
         "                they came (about 10 MB a minute at 640x480 and 10 f/s); i420 the\n"
         "                pictures as shown, filtered and uncompressed (about 280 MB a minute)\n"
         "  --register    write the control's registration entries to\n"
         "                ${XDG_CONFIG_HOME:-~/.config}/ovix/registry.txt (--unregister removes "
         "them)\n";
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
    } else if (a == "--paced") {
      o->paced = true;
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
    } else if (a == "--screenshot") {
      if (!next(&o->screenshot)) return false;
      if (o->screenshot.empty()) {
        *error = "--screenshot needs a file name";
        return false;
      }
    } else if (a == "--record-format") {
      std::string value;
      if (!next(&value)) return false;
      if (value == "mjpg") {
        o->record_format = RecordingFormat::kCameraJpeg;
      } else if (value == "i420") {
        o->record_format = RecordingFormat::kI420;
      } else {
        *error = "--record-format needs mjpg or i420, not '" + value + "'";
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

bool OpenScriptInput(const std::string& name, std::unique_ptr<std::istream>* owned,
                     std::istream** script) {
  *script = nullptr;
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

int RunHeadless(const HostOptions& options) {
  std::optional<std::string> address;
  if (!options.page_address.empty()) address = options.page_address;
  return RunHeadless(options, address);
}

int RunHeadless(const HostOptions& options, const std::optional<std::string>& page_address) {
  InstallInterruptHandlers();

  std::unique_ptr<std::istream> script_file;
  std::istream* script = nullptr;
  if (!OpenScriptInput(options.script, &script_file, &script)) return 1;

  int errors = 0;
  bool shot_failed = false;
  {
    ViewerHost host(std::cerr, [] { return Interrupted(); });
    host.Embed(page_address);
    host.control().SetLiveEdge(!options.paced);
    host.control().SetRecordingFormat(options.record_format);
    for (const std::string& line : DescribePageAddress(page_address, host.state())) {
      std::cerr << "ovix-view: " << line << std::endl;
    }
    host.Activate(640, 480);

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
      if (seconds < 0) seconds = 0;
    }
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
    host.Close();
  }
  if (errors > 0) {
    std::cerr << "ovix-view: " << errors << " script line(s) in error" << std::endl;
    return 1;
  }
  return shot_failed ? 1 : 0;
}

}  // namespace ovix
