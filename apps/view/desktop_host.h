#pragma once
// ovix-view in a window: a wall of tiles, one control each, every tile showing its control's
// whole surface scaled as one picture (its shape kept), so that the camera's texts and region
// marks stay on what they mark at any window size. The context menu and the modal dialogs are
// drawn with Dear ImGui from the menu and dialog models over the tile of the control that asked;
// the mouse becomes that control's window messages (positions mapped back to its own
// coordinates) and keys become IOvix calls by name on the focused tile. Only the focused tile's
// sound is heard.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/view/desktop_options.h"
#include "apps/view/headless_host.h"
#include "apps/view/host_menu.h"
#include "apps/view/wall_camera.h"
#include "framework/window.h"

namespace ovix {

class CameraEditor;
class COvix;
class DispatchTable;
class ViewerHost;

// True when SDL can reach a display: $DISPLAY or $WAYLAND_DISPLAY is set, or $SDL_VIDEODRIVER
// names a driver.
bool DesktopDisplayAvailable();

// Runs ovix-view in a window until it is closed, Q/Esc, SIGINT or SIGTERM, or the script and
// --seconds are over: one tile per camera given, or (list_path not empty) the saved cameras of
// that camera list file, which the user may change from the window and which remembers the
// window. Offscreen, the window is drawn but never shown, and the status lines are printed as the
// headless host does. Exit code as RunHeadless.
int RunDesktop(const HostOptions& options, const DesktopOptions& desktop,
               const std::vector<WallCamera>& cameras, const std::string& list_path);

// The window. Opening it installs it as the process's popup-menu and dialog host (a request is
// shown over the tile whose control made it); closing it puts the previous ones back. Everything
// runs on the thread that opened it.
class DesktopWindow {
 public:
  // A wall without tiles (AddTile adds them).
  explicit DesktopWindow(DesktopOptions options);
  // A wall of one control.
  DesktopWindow(COvix& control, const DispatchTable& dispatch, DesktopOptions options);
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Initialises SDL video, the window, its renderer and ImGui, and the control windows of the
  // tiles added so far. False with a reason.
  bool Open(std::string* error);
  // Destroys every tile's control windows (the viewers stop, their settings are saved), then
  // the window.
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

  // ---- Tiles ----
  // Adds a tile for a control before tile `position` (-1: as the last). The control's windows
  // are made at a fixed size (640x480, then the size of its pictures), now when the window is
  // open, else at Open. name labels the tile; host, when given, has its status served on every
  // turn of the window (it must outlive the tile).
  void AddTile(COvix& control, const DispatchTable& dispatch, const std::string& name,
               ViewerHost* host = nullptr, int position = -1);
  // Removes tile i, destroying its control's windows first (the viewer stops).
  void RemoveTile(int index);
  int tile_count() const;
  // The focused tile (-1 without tiles): keys and sound are its own.
  int focused_tile() const;
  void FocusTile(int index);
  // The focused tile fills the window.
  bool enlarged() const;
  void SetEnlarged(bool enlarged);
  // The grid: "" follows the number of tiles, else "COLUMNSxROWS".
  const std::string& layout() const;
  void SetLayout(const std::string& layout);
  // Where tile i's picture is drawn now, in window points; false while it is not shown.
  bool TilePictureRect(int index, Rect* out) const;
  // How often tile i's picture was copied to the screen's texture.
  uint64_t tile_uploads(int index) const;
  // The keeper of the cameras, for the keys that add (A), edit (E) and remove (Delete) them;
  // none: the keys say that the cameras cannot be changed here.
  void SetCameraEditor(CameraEditor* editor);

  // ---- The window ----
  bool fullscreen() const;
  void SetFullscreen(bool fullscreen);
  // The size in points the window has, or had before it went full screen.
  void WindowedSize(int32_t* width, int32_t* height) const;

  // The host's waits serve this window (until an interrupt or a quit), and the dialogs its
  // scripts open are shown here (ShowScriptDialog). nullptr lets the host go again; the window
  // lets it go when it is destroyed, so a host served must outlive it or be let go first.
  void ServeHost(ViewerHost* host);

  // A dialog of a running script opens (true) or ends (false): the window shows it over its
  // tile while the script's lines drive it. The user only watches: neither clicks nor keys reach
  // it, nor the controls beneath it. Dialogs the user opens from the window (its menu, its keys)
  // are the user's: the window runs them, and a script waits while one is open.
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
  // The camera form (A, E): whether it is open, an item of it (CameraDialog::ItemRect), what
  // its Try said and the refusal it shows.
  bool camera_form_open() const;
  bool CameraFormItemRect(const std::string& item, Rect* out) const;
  std::string camera_form_try_words() const;
  std::string camera_form_error() const;
  // The question before a camera is removed: its Remove button, while it is asked.
  bool RemoveConfirmRect(Rect* out) const;
  // The line the window shows at its foot for a while ("" none).
  std::string notice() const;
  // The words tile i's status layer drew in the last frame: headlines and details, in drawing
  // order.
  const std::vector<std::string>& StatusLayerText(int tile) const;
  // The help over the picture: whether it is open, and its lines as last drawn.
  bool help_open() const;
  const std::vector<std::string>& HelpText() const;
  // The window's own menu: the button that opens it, and an item while it is open.
  Rect MenuButton() const;
  bool HostMenuItemRect(HostCommand command, Rect* out) const;
  bool host_menu_open() const;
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
