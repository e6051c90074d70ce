/*
 * Registers the window's command-line options with CLI11 and holds the keyboard shortcut table
 * along with the help text built from it. AddDesktopOptions binds each option to a field of the
 * caller's DesktopOptions, so those fields hold the values after the app parses. DesktopShortcuts
 * is a single static table. DesktopHelpTail formats that table once, between a paragraph on the
 * mouse and a list of files, and returns the same string on every call.
 */
#include "apps/view/desktop_options.h"

#include "apps/command_line/command_line.h"

namespace ovix {

void AddDesktopOptions(CLI::App* app, DesktopOptions* o) {
  const std::string group =
      "window (when a display is reachable; without one ovix-view runs headless)";
  // The bounds match the 64x48 floor and 8192 ceiling that RunDesktop's ChooseSize applies to a
  // saved wall size.
  AddSizeOption(app, "--size", &o->width, &o->height, {64, 48, 8192, 8192},
                "first window size in points (default: as the wall was left, or 640x480\n"
                "a tile up to 2x2)")
      ->group(group);
  // The flags are written straight into the bound fields, which keep their struct defaults (false)
  // when absent.
  app->add_flag("--fullscreen", o->fullscreen, "start full screen")->group(group);
  app->add_flag("--print-status", o->print_status,
                "print every camera's status line on standard error as it changes,\n"
                "as a headless run does")
      ->group(group);
  // Accepted range is 1 to 240; the 60 default comes from DesktopOptions, not from this call.
  AddNumberOption(app, "--fps", "N", &o->fps, 1, 240,
                  "present at most N frames a second (default 60)")
      ->group(group);
}

// A function-local static, built on the first call; every call returns the same vector. Its order
// is the order the help lists the keys, and an empty method marks an action the host handles
// itself.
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
      {"Tab", "", "focus the next camera (Shift+Tab: the one before)"},
      {"Return", "", "enlarge the focused camera to the whole window, and back"},
      {"L", "", "layout: as many tiles as cameras, 1x1, 2x2, 3x3, 4x4"},
      {"A", "", "add a camera to the saved list"},
      {"E", "", "edit the focused camera"},
      {"Delete", "", "remove the focused camera from the list (asks first)"},
      {"F", "", "full screen on/off"},
      {"F1", "", "the keys and mouse actions, over the picture (also ?)"},
      {"P", "", "write the screenshot file (--screenshot)"},
      {"Q", "", "quit"},
      {"Escape", "", "quit (enlarged: back to the wall; in a dialog: cancel it)"},
  };
  return keys;
}

const std::string& DesktopHelpTail() {
  // The immediately invoked lambda runs once, on the first call, so the table is formatted only
  // once.
  static const std::string text = [] {
    std::string t =
        "mouse: a click focuses a camera's tile, a double click enlarges it (and back); keys,\n"
        "  menu and sound are the focused camera's (its status says \"sound playing\");\n"
        "  right click opens the menu (image, record, zoom, motion_detec); with zoom or\n"
        "  a motion region armed, drag a rectangle with the left button; Ctrl+click saves a\n"
        "  snapshot, Ctrl+Shift+click also keeps the received JPEG; with video off a click\n"
        "  opens the background picture in the desktop's image program ($OVIX_IMAGE_PROGRAM\n"
        "  or xdg-open); the button at the top right opens the viewer's own menu (snapshot,\n"
        "  full screen, add camera, layout, help, quit), which acts on the focused camera\n"
        "keys:\n";
    for (const DesktopShortcut& s : DesktopShortcuts()) {
      std::string key = "  " + std::string(s.key);
      // Pads the two-space indent plus key to 12 columns so the descriptions line up: "  S" gets 9
      // spaces. resize also cuts any key longer than 10 characters.
      key.resize(12, ' ');
      t += key + s.what;
      // Only entries with a method name show it in parentheses, giving for example "  S
      // save a snapshot (snapshot)". Host actions get no suffix.
      if (s.method[0] != 0) t += std::string(" (") + s.method + ")";
      t += "\n";
    }
    // The file list follows the keys and is plain text; it does not read the environment variables
    // it names.
    t += "files (drive c is $OVIX_DRIVE_C, else ${XDG_DATA_HOME:-~/.local/share}/ovix/drive_c):\n"
         "  tmp/webcam/<camera>index   the camera's picture settings and file counters\n"
         "  tmp/webcam/<n><camera>.jpg snapshots\n"
         "  tmp/webcam/a<camera>.avi   recordings (the recording dialog names them)\n"
         "  tmp/webmd/                 pictures the camera marked as motion\n"
         "  ${XDG_CONFIG_HOME:-~/.config}/ovix/cameras.toml  the saved cameras and how the wall\n"
         "                             was left (window size, layout, focused camera)\n"
         "  the --screenshot file, and the registry file of --register\n";
    return t;
  }();
  return text;
}

}  // namespace ovix
