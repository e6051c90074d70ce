#pragma once
// Inside ovix-view's window: the tiles and what the window keeps between frames, shared by its
// loop and frames (desktop_host.cpp), its input (desktop_events.cpp) and what it draws over the
// pictures (desktop_overlay.cpp). Nothing outside the window includes it.
#include <SDL.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/view/camera_dialog.h"
#include "apps/view/camera_status.h"
#include "apps/view/desktop_dialog.h"
#include "apps/view/desktop_host.h"
#include "apps/view/host_menu.h"
#include "apps/view/status_layer.h"
#include "apps/view/wall_layout.h"
#include "control/ovix_control.h"
#include "framework/dialog.h"
#include "framework/menu.h"

struct ImGuiContext;

namespace ovix {

class CameraEditor;
class ViewerHost;

// Points between neighbouring tiles.
constexpr float kTileGap = 2;

// One control on the wall.
struct Tile {
  COvix* control = nullptr;
  const DispatchTable* dispatch = nullptr;
  std::string name;
  ViewerHost* host = nullptr;
  SDL_Texture* texture = nullptr;
  int texture_w = 0, texture_h = 0;
  bool stale = true;  // the surface changed since its last upload
  uint64_t uploads = 0;
  const uint8_t* last_frame = nullptr;
  uint8_t last_shown = 0xFF;
  uint32_t painted_invalidations = ~0u;
  Box cell;   // where the tile lies (window points), empty while it is not shown
  Box shown;  // where its picture is drawn in the cell
  // What its status layer says (read on every turn), the words as read to see a change, and
  // the words the last frame drew over its picture.
  CameraStatus status;
  std::vector<std::string> status_words;
  std::vector<std::string> status_drawn;

  ControlWindow& windows() { return control->control_window(); }
  ViewerState& vs() { return control->state(); }
  // The control's own size: its picture's pixels map onto these client coordinates.
  int32_t width() { return std::max<int32_t>(1, GetClientRect(windows().window()).right); }
  int32_t height() { return std::max<int32_t>(1, GetClientRect(windows().window()).bottom); }
  bool Owns(WindowHandle w) {
    return w != nullptr && (w == windows().window() || w == windows().video_window() ||
                            IsChild(windows().window(), w));
  }
};

struct DesktopWindow::Impl {
  using Clock = std::chrono::steady_clock;
  explicit Impl(DesktopOptions o) : options(std::move(o)) {}

  DesktopOptions options;
  DesktopWindow* owner = nullptr;
  std::vector<std::unique_ptr<Tile>> tiles;
  int focus = -1;
  bool enlarged = false;
  std::string layout;
  CameraEditor* editor = nullptr;

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  ImGuiContext* imgui = nullptr;
  bool video_started = false;
  int windowed_w = 0, windowed_h = 0;
  // Full screen by hand (no window manager to ask): the place and size to go back to.
  bool manual_fullscreen = false;
  SDL_Rect before_fullscreen{};

  PopupMenuRunner previous_popup_runner;
  DialogRunner previous_dialog_runner;
  bool runners_installed = false;

  // The context menu while it is open, and the tile whose control asked for it.
  PopupRequest popup;
  Tile* popup_tile = nullptr;
  bool popup_pending = false;  // asked for, not yet opened by ImGui
  bool popup_open = false;
  bool popup_close_asked = false;
  std::map<uint32_t, Rect> menu_rects;
  std::vector<uint32_t> commands;  // chosen, to be sent once the frame is over

  // The window's own menu, its button and the help over the picture.
  bool host_menu_pending = false;
  bool host_menu_open = false;
  bool host_menu_close_asked = false;
  std::map<HostCommand, Rect> host_menu_rects;
  std::vector<HostCommand> host_commands;  // chosen, carried out once the frame is over
  Rect menu_button{};
  bool help_open = false;
  std::vector<std::string> help_drawn;
  uint32_t swallowed_buttons = 0;  // pressed on the window's own things: their release is ours

  // The status layers' faces, and whether a spinner turns on a tile on show.
  StatusFonts fonts;
  bool status_spins = false;
  Clock::time_point opened_at = Clock::now();

  // Open dialogs, innermost last. The user drives the ones the window runs; a script's are
  // shown while its lines drive them, and take no input from the user.
  struct OpenDialog {
    WindowHandle handle;
    bool users;
  };
  std::vector<OpenDialog> dialogs;
  DialogDrawer dialog_drawer;
  bool has_focus = false;  // the SDL window has the keyboard

  // The camera form and the question before a removal; what they asked for, done after the frame.
  CameraDialog camera_form;
  int remove_asked = -1;  // the tile whose removal is being asked
  Rect remove_rect{};
  enum class FormStep { kNone, kSave, kCancel, kRemove };
  FormStep form_step = FormStep::kNone;
  CameraEntry form_entry;
  std::string notice_text;
  Clock::time_point notice_until{};

  uint32_t buttons = 0;  // SDL button mask, tracked from the events
  uint32_t pressed = 0;  // buttons pressed since the last frame, so a quick click is not lost
  int32_t mouse_x = -1, mouse_y = -1;
  bool hover_frame_owed = false;  // the mouse moved since the last frame
  Tile* mouse_tile = nullptr;     // the tile a press went to, which gets its release and moves
  bool swallow_release = false;   // the release of a double click that enlarged a tile
  std::string title;
  bool dirty = true;
  Clock::time_point last_present{};
  float frame_interval = 1.0f / 60;   // seconds between two frames at most (FrameInterval)
  Clock::time_point last_activity{};  // the user acted, or a menu, form or notice was up
  uint64_t presented = 0;
  bool screenshot_wanted = false;
  std::function<void()> turn_hook;

  bool Open(std::string* error);
  void Close();
  void OpenTile(Tile& tile);
  void CloseTile(Tile& tile);
  bool Turn(uint32_t wait_ms);
  void HandleEvent(const SDL_Event& e);
  void HandleMouseButton(const SDL_MouseButtonEvent& b);
  void HandleKey(const SDL_KeyboardEvent& key);
  bool HostKey(const SDL_KeyboardEvent& key);
  void MouseToTile(Tile& tile, uint32_t message, int32_t x, int32_t y);
  Tile* TileAt(int32_t x, int32_t y);
  Tile* TileOwning(WindowHandle w);
  Tile* Focused() { return focus >= 0 && focus < int(tiles.size()) ? tiles[focus].get() : nullptr; }
  int IndexOf(const Tile* t) const;
  void SetFocusTile(int index);
  void CallMethod(Tile& tile, const char* name);
  void LayOut(float width, float height);
  void LayOutWindow();
  void Serve(Tile& tile);
  void UpdateTitle();
  void UpdateStatus(Tile& tile);
  void DrawStatus();
  void DrawHostMenu();
  void RunHostCommand(HostCommand command);
  void OpenCameraForm();
  // Why the user cannot change the cameras here ("" they can); CamerasEditable says it.
  std::string WhyNoEditing() const;
  bool CamerasEditable();
  void NextLayout();
  bool HostUiOpen() const { return host_menu_open || host_menu_pending || help_open; }
  void Present();
  void Upload(Tile& tile);
  void DrawMarks();
  void DrawMenu(const Menu* menu);
  void DrawForms(float width, float height);
  void FinishForms();
  void RunDialog(WindowHandle dialog);
  void AddDialog(WindowHandle dialog, bool users);
  void RemoveDialog(WindowHandle dialog);
  Box OverOf(WindowHandle dialog);
  void TakeFocus();
  bool ReadBack(Surface* out);
  void Notice(const std::string& text);
  bool Modal() const { return !dialogs.empty() || camera_form.is_open() || remove_asked >= 0; }
  void ToggleFullscreen();
  float FrameInterval() const;
  // How long a turn waits for events before it looks at the tiles again.
  uint32_t LookMs() const;
};

}  // namespace ovix
