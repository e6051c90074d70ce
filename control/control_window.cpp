#include "control/control_window.h"

#include "control/dialog_hooks.h"
#include "control/paint_message.h"
#include "control/viewer_lifecycle.h"
#include "framework/menu.h"
#include "framework/messages.h"
#include "platform/shell.h"

namespace ovix {

bool ControlWindow::Create(int32_t width, int32_t height) {
  if (window_ != nullptr) return false;
  window_ = std::make_unique<Window>();
  window_->width.store(width);
  window_->height.store(height);
  OnCreate();
  return true;
}

void ControlWindow::OnCreate() {
  ViewerState& vs = *vs_;
  const Rect size = GetClientRect(window_.get());
  video_window_ = std::make_unique<Window>();
  video_window_->parent = window_.get();
  video_window_->width.store(size.right - size.left);
  video_window_->height.store(size.bottom - size.top);
  vs.video_window = video_window_.get();
  vs.stop_flag.store(0);
  vs.current_frame.store(nullptr);
  // A picture from an earlier window goes with that window.
  ReleaseBackgroundPicture(vs);
  if (!vs.background_path.Empty()) LoadBackgroundPicture(vs);
  Start(vs);
}

void ControlWindow::OnVideoWindowDestroy() {
  Stop(*vs_);
}

void ControlWindow::Destroy() {
  if (window_ == nullptr) return;
  if (GetCapture() == window_.get()) ReleaseCapture();
  // Gone windows hold no keyboard focus (a video_window kept for a straggler included).
  if (GetFocus() == window_.get() || IsChild(window_.get(), GetFocus())) SetFocus(nullptr);
  if (video_window_ != nullptr) {
    OnVideoWindowDestroy();
    if (LiveWorkerCount(*vs_) == 0) {
      vs_->video_window = nullptr;
      video_window_.reset();
    } else {
      // A worker that outlived the stop handshake may still ask this window for a repaint; the
      // window it was a child of goes now.
      video_window_->parent = nullptr;
      (void)video_window_.release();
    }
  }
  window_.reset();
}

void ControlWindow::SetObjectRects(const Rect& position) {
  if (video_window_ == nullptr) return;
  window_->width.store(position.right - position.left);
  window_->height.store(position.bottom - position.top);
  video_window_->width.store(position.right - position.left);
  video_window_->height.store(position.bottom - position.top);
}

namespace {

// The painter's RequestRepaint: the whole client area, erased.
void RequestRepaint(ViewerState& vs) {
  const Rect client = GetClientRect(vs.video_window);
  InvalidateRect(vs.video_window, &client, true);
}

}  // namespace

bool ControlWindow::SendWindowMessage(WindowHandle target, uint32_t message, uintptr_t wparam,
                                      intptr_t lparam) {
  if (target == nullptr) return false;
  if (target == window_.get()) return OnControlMessage(message, wparam, lparam);
  if (target == video_window_.get()) return OnVideoMessage(message, wparam, lparam);
  return false;
}

bool ControlWindow::OnControlMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Mouse positions arrive as two unsigned 16-bit words; a captured mouse left of or above the
  // window reads as values up to 65535, which the painter recognises.
  const int32_t x = LoWord(static_cast<uintptr_t>(lparam));
  const int32_t y = HiWord(static_cast<uintptr_t>(lparam));
  const auto keys = static_cast<uint32_t>(wparam);
  switch (message) {
    case WM_LBUTTONDOWN:
      OnLeftButtonDown(keys, x, y);
      return true;
    case WM_MOUSEMOVE:
      OnMouseMove(x, y);
      return true;
    case WM_LBUTTONUP:
      OnLeftButtonUp();
      return true;
    case WM_RBUTTONDOWN:
      OnRightButtonDown(keys, x, y);
      return true;
    case WM_SETFOCUS:
      OnSetFocus();
      return true;
    default:
      return false;
  }
}

void ControlWindow::OnSetFocus() {
  // The framework's own part, telling the container's site that the control has the focus, has
  // no site to tell: the client site here only hands over the page address. Then the keyboard
  // goes to the picture's window, unless one of the control's children has it already. The
  // control is in-place active exactly while its windows exist.
  if (window_ == nullptr || video_window_ == nullptr) return;
  if (!IsChild(window_.get(), GetFocus())) SetFocus(video_window_.get());
}

bool ControlWindow::OnVideoMessage(uint32_t message, uintptr_t wparam, intptr_t) {
  ViewerState& vs = *vs_;
  switch (message) {
    case WM_PAINT:
      OnVideoWindowPaint(vs);
      return true;
    case WM_DESTROY:
      OnVideoWindowDestroy();
      return true;
    case WM_COMMAND:
      return OnCommand(LoWord(wparam));
    default:
      return false;
  }
}

void ControlWindow::OnLeftButtonDown(uint32_t keys, int32_t x, int32_t y) {
  ViewerState& vs = *vs_;
  if (vs.stop_flag.load() != 0) return;
  if (vs.video_on.load() == 0 && !vs.background_path.Empty()) {
    // The page's picture goes to the desktop's image program; a failed start is not reported.
    (void)OpenInImageProgram(vs.background_path.Str().c_str());
    return;
  }
  if (keys == MK_LBUTTON) {
    SetCapture(window_.get());
    if (vs.drag_state.load() == 1) {
      vs.drag_start_x.store(x);
      vs.drag_start_y.store(y);
      vs.drag_end_x.store(0);
      vs.drag_end_y.store(0);
      vs.drag_state.store(2);
    }
  }
  if ((keys == (MK_LBUTTON | MK_CONTROL) || keys == (MK_LBUTTON | MK_CONTROL | MK_SHIFT)) &&
      vs.snapshot_request.load() == 0) {
    vs.snapshot_request.store(1);
    vs.snapshot_with_source.store(keys & MK_SHIFT ? 1 : 0);
    RequestRepaint(vs);
  }
}

void ControlWindow::OnMouseMove(int32_t x, int32_t y) {
  ViewerState& vs = *vs_;
  if (vs.stop_flag.load() != 0 || vs.drag_state.load() != 2) return;
  vs.drag_end_x.store(x);
  vs.drag_end_y.store(y);
  RequestRepaint(vs);
}

void ControlWindow::OnLeftButtonUp() {
  ViewerState& vs = *vs_;
  if (vs.stop_flag.load() != 0) return;
  if (vs.drag_state.load() == 2) {
    bool complete = true;
    if (vs.view_mode.load() == 1) {
      complete = vs.drag_end_x.load() - vs.drag_start_x.load() >= 16 &&
                 vs.drag_end_y.load() - vs.drag_start_y.load() >= 16;
    }
    vs.drag_state.store(complete ? 3 : 1);
  }
  ReleaseCapture();
}

void ControlWindow::OnRightButtonDown(uint32_t keys, int32_t x, int32_t y) {
  ViewerState& vs = *vs_;
  if (vs.stop_flag.load() != 0 || keys != MK_RBUTTON) return;
  int32_t sx = x, sy = y;
  ClientToScreen(video_window_.get(), &sx, &sy);
  // Without a loaded menu nothing is shown.
  TrackPopupMenu(vs.popup_menu, TPM_VERTICAL | TPM_LEFTALIGN | TPM_TOPALIGN, sx, sy,
                 video_window_.get());
}

bool ControlWindow::OnCommand(uint32_t command) {
  return RunMenuCommand(*vs_, command);
}

bool RunMenuCommand(ViewerState& vs, uint32_t command) {
  const bool stopped = vs.stop_flag.load() != 0;
  switch (command) {
    case kCommandRecord:
      if (!stopped) ShowRecordingDialog(vs);
      return true;
    case kCommandZoom:
      if (!stopped) ToggleZoom(vs);
      return true;
    case kCommandImage:
      if (!stopped) ShowPictureSettingsDialog(vs);
      return true;
    case kCommandMotionRegion1:
    case kCommandMotionRegion2:
    case kCommandMotionRegion3:
    case kCommandMotionRegion4:
      ArmSelection(vs, static_cast<int32_t>(command - kCommandMotionRegion1) + 2);
      return true;
    case kCommandMotionSetup:
      if (!stopped) ShowMotionDetectionDialog(vs);
      return true;
    default:
      return false;
  }
}

void ToggleZoom(ViewerState& vs) {
  int32_t mode = vs.view_mode.load();
  if (mode >= 1000) mode -= 1000;
  if (mode == 0) {
    vs.view_mode.store(1);
    vs.drag_state.store(1);
    CheckMenuItem(vs.popup_menu, kCommandZoom, true);
  } else {
    CheckMenuItem(vs.popup_menu, kCommandZoom, false);
    vs.view_mode.store(0);
    vs.drag_state.store(0);
  }
}

void ArmSelection(ViewerState& vs, int32_t mode) {
  vs.view_mode.store(mode);
  vs.drag_state.store(1);
}

}  // namespace ovix
