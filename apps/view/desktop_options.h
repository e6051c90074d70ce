#pragma once
// ovix-view's desktop flags and keyboard shortcuts (no window code here).
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace ovix {

struct DesktopOptions {
  std::string screenshot;  // "" none; written at the end and whenever P is pressed
  int fps = 60;            // most frames presented per second
  bool fullscreen = false;
  // First client size in window points; 0: 640x480 for one camera, else as the wall was left.
  int width = 0;
  int height = 0;
  bool offscreen = false;     // draw on SDL's offscreen driver: no display, nothing shown
  bool print_status = false;  // the status lines go to standard error as headless, window or not
};

// Adds the window's options (--size WxH, --fullscreen, --fps N) to app, bound to *options.
void AddDesktopOptions(CLI::App* app, DesktopOptions* options);
// The mouse, the keys (from DesktopShortcuts) and the files the viewer writes, for --help.
const std::string& DesktopHelpTail();

// A key and the IOvix method it calls, as a camera page's button would; method "" means the
// host's own action (full screen, quit, screenshot).
struct DesktopShortcut {
  const char* key;     // as SDL names the key
  const char* method;  // IOvix member called by name through the dispatch layer
  const char* what;
};
const std::vector<DesktopShortcut>& DesktopShortcuts();

}  // namespace ovix
