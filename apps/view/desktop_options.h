#pragma once
// ovix-view's desktop flags and keyboard shortcuts (no window code here).
#include <string>
#include <vector>

namespace ovix {

struct DesktopOptions {
  std::string screenshot;  // "" none; written at the end and whenever P is pressed
  int fps = 60;            // most frames presented per second
  bool fullscreen = false;
  int width = 640;  // first client size, in window points
  int height = 480;
  bool offscreen = false;  // draw on SDL's offscreen driver: no display, nothing shown
};

// Takes the desktop flags (--screenshot FILE, --fps N, --fullscreen, --size WxH) out of args and
// leaves the others in order. False with a message for a malformed desktop flag.
bool TakeDesktopArguments(std::vector<std::string>* args, DesktopOptions* options,
                          std::string* error);
const char* DesktopUsage();
// The keys (from DesktopShortcuts) and the files the viewer writes, for --help.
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
