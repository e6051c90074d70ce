#include "control/control_window.h"

#include "control/dialog_hooks.h"
#include "control/viewer_lifecycle.h"
#include "platform/menu.h"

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
  if (video_window_ != nullptr) {
    OnVideoWindowDestroy();
    if (LiveWorkerCount(*vs_) == 0) {
      vs_->video_window = nullptr;
      video_window_.reset();
    } else {
      // A worker that outlived the stop handshake may still ask this window for a repaint.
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
