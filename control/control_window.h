#pragma once
// The control's two windows: the control window that in-place activation creates, and its
// child video_window, which covers it, shows the picture and carries the viewer's lifetime:
// the control window's creation starts the viewer, video_window's destruction stops it.
#include <cstdint>
#include <memory>

#include "resources/menus.h"
#include "state/viewer_state.h"

namespace ovix {

class ControlWindow {
 public:
  explicit ControlWindow(std::shared_ptr<ViewerState> vs) : vs_(std::move(vs)) {}
  ~ControlWindow() { Destroy(); }
  ControlWindow(const ControlWindow&) = delete;
  ControlWindow& operator=(const ControlWindow&) = delete;

  // Creates the control window with this client size and runs its creation handler, which
  // creates video_window and starts the viewer. False when the window exists already.
  bool Create(int32_t width, int32_t height);
  // Destroys video_window (its destroy handler stops the viewer), then the control window.
  void Destroy();
  // New object rectangles: video_window takes the new size at 0,0.
  void SetObjectRects(const Rect& position);

  bool exists() const { return window_ != nullptr; }
  WindowHandle window() const { return window_.get(); }
  WindowHandle video_window() const { return video_window_.get(); }

  // Delivers a message as the system would: the control window's own map takes the mouse and
  // the focus, video_window's map takes paint, commands and destruction. True when a handler of the
  // control took it; messages without a handler get the default processing (nothing here).
  bool SendWindowMessage(WindowHandle target, uint32_t message, uintptr_t wparam, intptr_t lparam);

 private:
  void OnCreate();
  void OnVideoWindowDestroy();
  void OnSetFocus();
  bool OnControlMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
  bool OnVideoMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
  void OnLeftButtonDown(uint32_t keys, int32_t x, int32_t y);
  void OnMouseMove(int32_t x, int32_t y);
  void OnLeftButtonUp();
  void OnRightButtonDown(uint32_t keys, int32_t x, int32_t y);
  bool OnCommand(uint32_t command);

  std::shared_ptr<ViewerState> vs_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<Window> video_window_;
};

// Command 212 and zoom_html (callers check stop_flag): turns any mode off, or arms zoom when no
// mode is on; the check mark of item 212 in popup_menu follows.
void ToggleZoom(ViewerState& vs);
// Commands 224..227, MD1_html and MD2_html: arms a selection in mode 2..5.
void ArmSelection(ViewerState& vs, int32_t mode);
// A menu command (211..213, 224..227, 229) on video_window; false for any other number.
bool RunMenuCommand(ViewerState& vs, uint32_t command);

}  // namespace ovix
