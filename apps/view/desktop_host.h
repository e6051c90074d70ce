#pragma once
// ovix-view in a window: an SDL2 window showing video_window's surface, the context menu and the
// modal dialogs drawn with Dear ImGui from the menu and dialog models, the mouse turned into the
// control window's messages and keys into IOvix calls by name.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/view/desktop_options.h"
#include "apps/view/headless_host.h"
#include "framework/window.h"

namespace ovix {

class COvix;
class DispatchTable;
class ViewerHost;

// True when SDL can reach a display: $DISPLAY or $WAYLAND_DISPLAY is set, or $SDL_VIDEODRIVER
// names a driver.
bool DesktopDisplayAvailable();

// Runs ovix-view in a window until it is closed, Q/Esc, SIGINT or SIGTERM, or the script and
// --seconds are over. Offscreen, the window is drawn but never shown, and the status lines are
// printed as the headless host does. Exit code as RunHeadless.
int RunDesktop(const HostOptions& options, const DesktopOptions& desktop,
               const std::optional<std::string>& page_address);

// The window around one control. Opening it installs it as the process's popup-menu and dialog
// host; closing it puts the previous ones back. Everything runs on the thread that opened it.
class DesktopWindow {
 public:
  DesktopWindow(COvix& control, const DispatchTable& dispatch, DesktopOptions options);
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Initialises SDL video, the window, its renderer and ImGui, and the control's windows at
  // the window's size. False with a reason.
  bool Open(std::string* error);
  void Close();

  // Serves the window for ms milliseconds (events, paints, frames). False once a quit was asked.
  bool Run(uint32_t ms);
  void RequestQuit() { quit_ = true; }
  bool quit_requested() const { return quit_; }
  // Asked on every turn of the window's loops, a modal dialog's too: true ends the program (a
  // signal arrived), so Ctrl+C and SIGTERM are heard while a dialog is open.
  void SetInterruptCheck(std::function<bool()> check) { interrupt_check_ = std::move(check); }
  bool Interrupted() {
    if (interrupt_check_ && interrupt_check_()) quit_ = true;
    return quit_;
  }

  // The host's waits serve this window (until an interrupt or a quit), and the dialogs its
  // scripts open are shown here (ShowScriptDialog). nullptr lets the host go again; the window
  // lets it go when it is destroyed, so a host served must outlive it or be let go first.
  void ServeHost(ViewerHost* host);

  // A dialog of a running script opens (true) or ends (false): the window shows it over the
  // picture while the script's lines drive it. The user only watches: neither clicks nor keys
  // reach it, nor the control beneath it. Dialogs the user opens from the window (its menu, its
  // keys) are the user's: the window runs them, and a script waits while one is open.
  void ShowScriptDialog(WindowHandle dialog, bool open);

  // Writes what the window shows now (PNG, or BMP for *.bmp). False with a reason.
  bool SaveScreenshot(const std::string& path, std::string* error);

  // ---- What tests read: where things were drawn, in window points ----
  // The item of the open context menu with this command; false while it is not drawn.
  bool MenuItemRect(uint32_t command, Rect* out) const;
  bool menu_open() const;
  // The open dialog (innermost), or nullptr; whether the user drives it (the window runs it).
  WindowHandle open_dialog() const;
  bool open_dialog_is_users() const;
  // A control of the open dialog by id; a scroll bar's parts with part 1 (left arrow), 2 (right
  // arrow), 3 (thumb); part 0 the whole control.
  bool DialogItemRect(int32_t id, int part, Rect* out) const;
  uint64_t frames_presented() const;
  // Called after every turn of the loop, also inside a dialog's loop (tests act from here).
  void SetTurnHook(std::function<void()> hook);
  uint32_t window_id() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  bool quit_ = false;
  std::function<bool()> interrupt_check_;
  ViewerHost* served_ = nullptr;
};

}  // namespace ovix
