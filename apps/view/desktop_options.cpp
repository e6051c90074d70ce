#include "apps/view/desktop_options.h"

#include <cstdlib>

namespace ovix {

namespace {

bool ParseWhole(const std::string& text, int low, int high, int* out) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const int value = std::atoi(text.c_str());
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

}  // namespace

bool TakeDesktopArguments(std::vector<std::string>* args, DesktopOptions* o, std::string* error) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args->size(); ++i) {
    const std::string& a = (*args)[i];
    const bool takes_value = a == "--screenshot" || a == "--fps" || a == "--size";
    if (takes_value && i + 1 >= args->size()) {
      *error = a + " needs a value";
      return false;
    }
    if (a == "--screenshot") {
      o->screenshot = (*args)[++i];
      if (o->screenshot.empty()) {
        *error = "--screenshot needs a file name";
        return false;
      }
    } else if (a == "--fps") {
      const std::string& v = (*args)[++i];
      if (!ParseWhole(v, 1, 240, &o->fps)) {
        *error = "--fps needs a number of frames from 1 to 240, not '" + v + "'";
        return false;
      }
    } else if (a == "--size") {
      const std::string& v = (*args)[++i];
      const size_t x = v.find('x');
      if (x == std::string::npos || !ParseWhole(v.substr(0, x), 64, 8192, &o->width) ||
          !ParseWhole(v.substr(x + 1), 48, 8192, &o->height)) {
        *error = "--size needs WIDTHxHEIGHT (64x48 to 8192x8192), not '" + v + "'";
        return false;
      }
    } else if (a == "--fullscreen") {
      o->fullscreen = true;
    } else {
      rest.push_back(a);
    }
  }
  *args = std::move(rest);
  return true;
}

const std::vector<DesktopShortcut>& DesktopShortcuts() {
  static const std::vector<DesktopShortcut> keys = {
      {"Up", "Motor_up", "turn the camera up"},
      {"Down", "Motor_down", "turn the camera down"},
      {"Left", "Motor_left", "turn the camera left"},
      {"Right", "Motor_right", "turn the camera right"},
      {"Home", "Motor_center", "centre the camera"},
      {"C", "Motor_cruise", "camera cruise"},
      {"S", "snapshot", "save a snapshot"},
      {"Z", "zoom_html", "zoom on/off (then drag a rectangle)"},
      {"R", "Record_html", "recording dialog"},
      {"I", "Image_html", "picture-settings dialog"},
      {"M", "MDset_html", "motion-detection dialog"},
      {"1", "MD1_html", "drag motion region 1"},
      {"2", "MD2_html", "drag motion region 2"},
      {"F", "", "full screen on/off"},
      {"P", "", "write the screenshot file (--screenshot)"},
      {"Q", "", "quit"},
      {"Escape", "", "quit (in a dialog: cancel it)"},
  };
  return keys;
}

const std::string& DesktopHelpTail() {
  static const std::string text = [] {
    std::string t = "keys:\n";
    for (const DesktopShortcut& s : DesktopShortcuts()) {
      std::string key = "  " + std::string(s.key);
      key.resize(12, ' ');
      t += key + s.what;
      if (s.method[0] != 0) t += std::string(" (") + s.method + ")";
      t += "\n";
    }
    t += "files (drive c is $OVIX_DRIVE_C, else ${XDG_DATA_HOME:-~/.local/share}/ovix/drive_c):\n"
         "  tmp/webcam/<camera>index   the camera's picture settings and file counters\n"
         "  tmp/webcam/<n><camera>.jpg snapshots\n"
         "  tmp/webcam/a<camera>.avi   recordings (the recording dialog names them)\n"
         "  tmp/webmd/                 pictures the camera marked as motion\n"
         "  the --screenshot file, and the registry file of --register\n";
    return t;
  }();
  return text;
}

const char* DesktopUsage() {
  return "window (when a display is reachable; without one ovix-view runs headless):\n"
         "  --size WxH         first window size in points (default 640x480)\n"
         "  --fullscreen       start full screen\n"
         "  --fps N            present at most N frames a second (default 60)\n"
         "  --screenshot FILE  write the window as PNG (BMP for *.bmp) at the end and on P\n"
         "mouse: right click opens the menu (image, record, zoom, motion_detec); with zoom or\n"
         "  a motion region armed, drag a rectangle with the left button; Ctrl+click saves a\n"
         "  snapshot, Ctrl+Shift+click also keeps the received JPEG; with video off a click\n"
         "  opens the background picture in the desktop's image program ($OVIX_IMAGE_PROGRAM\n"
         "  or xdg-open)\n";
}

}  // namespace ovix
