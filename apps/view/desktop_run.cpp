// ovix-view's desktop run: one ViewerHost whose waits serve a window.
#include <csignal>
#include <iostream>
#include <memory>

#include "apps/view/desktop_host.h"
#include "apps/view/interrupt.h"
#include "apps/view/page_summary.h"
#include "apps/view/viewer_host.h"
#include "platform/wave_out.h"

namespace ovix {

namespace {

// Discards what is written: a window shows the status line in its title instead.
class NullStream : public std::ostream {
 public:
  NullStream() : std::ostream(nullptr) {}
};

}  // namespace

int RunDesktop(const HostOptions& options, const DesktopOptions& desktop,
               const std::optional<std::string>& page_address) {
  InstallInterruptHandlers();

  std::unique_ptr<std::istream> script_file;
  std::istream* script = nullptr;
  if (!OpenScriptInput(options.script, &script_file, &script)) return 1;

  // Sound: said once, in one line, when the device cannot open; the picture goes on.
  std::string sound_problem;
  if (!WaveOutProbe(&sound_problem)) {
    std::cerr << "ovix-view: sound off (" << sound_problem << ")" << std::endl;
  }

  NullStream quiet;
  int errors = 0;
  int result = 0;
  {
    // Offscreen nobody sees the title, so the status lines go to the terminal as headless.
    ViewerHost host(desktop.offscreen ? static_cast<std::ostream&>(std::cerr) : quiet,
                    [] { return Interrupted(); });
    host.Embed(page_address);
    host.control().SetLiveEdge(!options.paced);
    host.control().SetRecordingFormat(options.record_format);
    for (const std::string& line : DescribePageAddress(page_address, host.control())) {
      std::cerr << "ovix-view: " << line << std::endl;
    }
    DesktopWindow window(host.control(), host.dispatch(), desktop);
    std::string error;
    if (!window.Open(&error)) {
      std::cerr << "ovix-view: " << error << std::endl;
      result = 1;
    } else {
      window.SetInterruptCheck([] { return Interrupted(); });
      window.ServeHost(&host);
      bool ended = false;
      int seconds = options.seconds;
      if (script != nullptr) {
        const std::string source = options.script == "-" ? "stdin" : options.script;
        errors = host.RunScript(*script, source, std::cout, std::cerr, &ended);
        ended = ended || window.quit_requested();
        if (seconds < 0) seconds = 0;
      }
      if (!ended) host.Run(seconds);
      if (Interrupted()) std::cerr << "ovix-view: interrupted; stopping" << std::endl;
      if (!desktop.screenshot.empty()) {
        if (window.SaveScreenshot(desktop.screenshot, &error)) {
          std::cerr << "ovix-view: screenshot " << desktop.screenshot << std::endl;
        } else {
          std::cerr << "ovix-view: screenshot " << desktop.screenshot << " not written: " << error
                    << std::endl;
        }
      }
      window.ServeHost(nullptr);
    }
    // Destroys the control's windows (the viewer stops, the settings are saved).
    window.Close();
    host.PollStatus();
  }
  if (errors > 0) {
    std::cerr << "ovix-view: " << errors << " script line(s) in error" << std::endl;
    return 1;
  }
  return result;
}

}  // namespace ovix
