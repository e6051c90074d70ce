#pragma once
// Draws an open modal dialog with Dear ImGui from its model (platform/dialog.h) and turns the
// user's actions into the procedure's messages: clicks, typed text, and for scroll bars the
// codes a scroll bar sends (arrows: line left/right, repeated while held; trough: page
// left/right, likewise; thumb: track while dragged, position when let go; end of scroll when the
// button goes up). Call inside an ImGui frame.
#include <cstdint>
#include <map>
#include <string>

#include "apps/view/desktop_scroll_bar.h"
#include "apps/view/wall_layout.h"
#include "framework/dialog.h"

namespace ovix {

class DialogDrawer {
 public:
  // Forgets the state of the previous dialog (edit buffers, a thumb being dragged).
  void Reset();
  // Draws the dialog centred over `over` (the tile of the control it belongs to) and inside a
  // window of this size, in window points: a window smaller than the dialog shows it whole-width
  // scroll bars, so every control stays reachable. now_ms is the frame's time (held scroll-bar
  // parts repeat by it). A dialog that is not interactive (something else drives it) is drawn as
  // it is but takes no input.
  void Draw(WindowHandle dialog, const Box& over, float window_width, float window_height,
            uint64_t now_ms, bool interactive = true);
  // Where a control (part 0), or a scroll bar's left arrow (1), right arrow (2) or thumb (3),
  // was drawn last; false when it was not drawn.
  bool ItemRect(int32_t id, int part, Rect* out) const;

  // Pixels of one dialog unit: horizontal units are base_x / 4, vertical base_y / 8.
  static constexpr int32_t kBaseX = 6;
  static constexpr int32_t kBaseY = 13;

 private:
  void DrawScrollBar(WindowHandle dialog, const ControlView& c, float x, float y, float w, float h);
  void Remember(int32_t id, int part, float x1, float y1, float x2, float y2);

  std::map<int32_t, std::string> edit_text_;  // what the user typed, per edit box
  std::map<int64_t, Rect> rects_;             // id * 4 + part
  int32_t dragging_ = kNoControlId;           // the scroll bar whose thumb is held
  float grab_offset_ = 0;
  int32_t drag_position_ = 0;
  int32_t editing_ = kNoControlId;    // the edit box the user is typing in
  int32_t repeating_ = kNoControlId;  // the scroll bar whose arrow or trough is held
  ScrollRepeat repeat_;
  bool repeat_seen_ = false;  // the held bar was drawn this frame
  uint64_t now_ms_ = 0;
};

}  // namespace ovix
