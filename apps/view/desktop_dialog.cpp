/*
 * Draws an open dialog once per ImGui frame from the model GetDialogView returns, and sends the
 * user's clicks, text and scroll codes back through the dialog calls. Draw lays out the window and
 * walks the visible controls, and DrawScrollBar handles scroll bars. Each drawn part's screen
 * rectangle is stored in rects_ for ItemRect. The state that spans frames is a thumb drag, a held
 * arrow or trough, and the edit box being typed in. Reset clears it between dialogs.
 */
#include "apps/view/desktop_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "apps/view/desktop_scroll_bar.h"
#include "framework/messages.h"

namespace ovix {

namespace {

constexpr ImU32 kTrough = IM_COL32(225, 225, 225, 255);
constexpr ImU32 kButtonFace = IM_COL32(200, 200, 200, 255);
constexpr ImU32 kButtonSunk = IM_COL32(160, 160, 160, 255);
constexpr ImU32 kEdge = IM_COL32(120, 120, 120, 255);
constexpr ImU32 kArrow = IM_COL32(30, 30, 30, 255);
constexpr ImU32 kArrowDisabled = IM_COL32(160, 160, 160, 255);

// Codes without a position leave position null; only thumb track and thumb position pass one.
void Scroll(WindowHandle dialog, int32_t id, uint16_t code, const int32_t* position = nullptr) {
  ScrollDialogItem(dialog, id, code, position);
}

}  // namespace

void DialogDrawer::Reset() {
  edit_text_.clear();
  rects_.clear();
  dragging_ = kNoControlId;
  editing_ = kNoControlId;
  repeating_ = kNoControlId;
  repeat_.Release();
}

// The key packs id and part into an int64_t, so id * 4 cannot overflow: id 7, part 3 gives key 31.
// Corners are rounded to the nearest pixel.
void DialogDrawer::Remember(int32_t id, int part, float x1, float y1, float x2, float y2) {
  rects_[static_cast<int64_t>(id) * 4 + part] =
      Rect{static_cast<int32_t>(std::lround(x1)), static_cast<int32_t>(std::lround(y1)),
           static_cast<int32_t>(std::lround(x2)), static_cast<int32_t>(std::lround(y2))};
}

bool DialogDrawer::ItemRect(int32_t id, int part, Rect* out) const {
  auto it = rects_.find(static_cast<int64_t>(id) * 4 + part);
  if (it == rects_.end()) return false;
  *out = it->second;
  return true;
}

// x and y are relative to the content area's scrolled origin. While this bar's thumb is dragged,
// it is laid out at drag_position_, so it follows the pointer before the procedure answers.
void DialogDrawer::DrawScrollBar(WindowHandle dialog, const ControlView& c, float x, float y,
                                 float w, float h) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();  // the content area's top-left
  const bool dragged = dragging_ == c.id;
  const ScrollBarLayout bar = LayOutScrollBar(origin.x + x, origin.y + y, w, h, c.range_min,
                                              c.range_max, dragged ? drag_position_ : c.position);

  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + x, ImGui::GetCursorPosY() + y));
  ImGui::PushID(c.id);
  // The hit area is at least 1 by 1, so a bar of zero width or height still makes a valid item.
  ImGui::InvisibleButton("##bar", ImVec2(std::max(w, 1.0f), std::max(h, 1.0f)));
  ImGui::PopID();
  const bool enabled = c.enabled;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const ScrollPart under = ScrollPartAt(bar, mouse.x, mouse.y);
  // On the press frame, a thumb starts a drag. Any other part is sent once at once, if
  // repeat_.Press takes it.
  if (enabled && ImGui::IsItemActivated()) {
    if (under == ScrollPart::kThumb) {
      dragging_ = c.id;
      // The grab offset keeps the thumb's hold point under the pointer: pointer 105 over a thumb
      // at 100 gives 5, so the thumb does not jump.
      grab_offset_ = mouse.x - bar.thumb_x;
      drag_position_ = c.position;
    } else if (repeat_.Press(under, now_ms_)) {
      repeating_ = c.id;
      Scroll(dialog, c.id, ScrollCodeOf(under));
    }
  } else if (repeating_ == c.id && enabled && ImGui::IsItemActive()) {
    // Each repeat is what one more click on the part would send; the thumb follows the
    // procedure's new position on the next frame, and a trough step stops under the pointer.
    if (repeat_.Hold(under, now_ms_)) Scroll(dialog, c.id, ScrollCodeOf(repeat_.part()));
  }
  // repeat_seen_ tells Draw this bar was drawn. Releasing the button ends the repeat with an
  // end-of-scroll code.
  if (repeating_ == c.id) {
    repeat_seen_ = true;
    if (!ImGui::IsItemActive()) {
      repeating_ = kNoControlId;
      repeat_.Release();
      Scroll(dialog, c.id, SB_ENDSCROLL);
    }
  }
  // Track codes go out only when the position changes, so a pointer held still sends nothing.
  if (dragged && ImGui::IsItemActive() && bar.has_thumb) {
    const int32_t pos = ScrollPositionAt(bar, mouse.x, grab_offset_);
    if (pos != drag_position_) {
      drag_position_ = pos;
      Scroll(dialog, c.id, SB_THUMBTRACK, &drag_position_);
    }
  }
  // On release, the final position goes before end of scroll, and the drag ends before either is
  // sent.
  if (dragged && !ImGui::IsItemActive()) {
    dragging_ = kNoControlId;
    Scroll(dialog, c.id, SB_THUMBPOSITION, &drag_position_);
    Scroll(dialog, c.id, SB_ENDSCROLL);
  }

  // Trough, two arrow buttons (sunk while held) and the thumb.
  const float ax = bar.x, ay = bar.y, arrow = bar.arrow;
  draw->AddRectFilled(ImVec2(ax, ay), ImVec2(ax + w, ay + h), kTrough);
  const ImU32 ink = enabled ? kArrow : kArrowDisabled;
  for (int side = 0; side < 2; ++side) {
    // The left arrow sits at the bar's start and the right arrow flush with its end.
    const float bx = side == 0 ? ax : ax + w - arrow;
    const bool sunk = repeating_ == c.id &&
                      repeat_.Pressed(side == 0 ? ScrollPart::kLeftArrow : ScrollPart::kRightArrow);
    draw->AddRectFilled(ImVec2(bx, ay), ImVec2(bx + arrow, ay + h),
                        sunk ? kButtonSunk : kButtonFace);
    draw->AddRect(ImVec2(bx, ay), ImVec2(bx + arrow, ay + h), kEdge);
    // A held arrow's glyph moves one point down and right, so the button looks pressed.
    const float cx = bx + arrow / 2 + (sunk ? 1 : 0), cy = ay + h / 2 + (sunk ? 1 : 0);
    // With arrow 16 and h 14, r is 14 * 0.25 = 3.5.
    const float r = std::min(arrow, h) * 0.25f;
    if (side == 0) {
      draw->AddTriangleFilled(ImVec2(cx - r, cy), ImVec2(cx + r * 0.7f, cy - r),
                              ImVec2(cx + r * 0.7f, cy + r), ink);
    } else {
      draw->AddTriangleFilled(ImVec2(cx + r, cy), ImVec2(cx - r * 0.7f, cy + r),
                              ImVec2(cx - r * 0.7f, cy - r), ink);
    }
  }
  if (enabled && bar.has_thumb) {
    draw->AddRectFilled(ImVec2(bar.thumb_x, ay), ImVec2(bar.thumb_x + bar.thumb_w, ay + h),
                        kButtonFace);
    draw->AddRect(ImVec2(bar.thumb_x, ay), ImVec2(bar.thumb_x + bar.thumb_w, ay + h), kEdge);
  }
  // Only parts 1 to 3 are stored here; Draw stores the whole bar as part 0.
  Remember(c.id, 1, ax, ay, ax + arrow, ay + h);
  Remember(c.id, 2, ax + w - arrow, ay, ax + w, ay + h);
  Remember(c.id, 3, bar.thumb_x, ay, bar.thumb_x + bar.thumb_w, ay + h);
}

// Nothing is drawn when GetDialogView fails, and then the repeat and seen state are left as they
// were.
void DialogDrawer::Draw(WindowHandle dialog, const Box& over, float window_width,
                        float window_height, uint64_t now_ms, bool interactive) {
  DialogView view;
  if (!GetDialogView(dialog, &view)) return;
  now_ms_ = now_ms;
  repeat_seen_ = false;
  // Dialog units become pixels: cx 100 is about 100 * 6 / 4 = 150, and cy 80 is about 80 * 13 / 8
  // = 130.
  const Rect size = MapDialogRect(Rect{0, 0, view.cx, view.cy}, kBaseX, kBaseY);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float title = ImGui::GetFrameHeight();
  const float content_w = static_cast<float>(size.right),
              content_h = static_cast<float>(size.bottom);
  float width = content_w + 2 * style.WindowPadding.x;
  float height = content_h + 2 * style.WindowPadding.y + title;
  // Cut to the window, the dialog scrolls: room for the bars that then appear.
  const bool cut_w = width > window_width, cut_h = height > window_height;
  if (cut_w) height += style.ScrollbarSize;
  if (cut_h) width += style.ScrollbarSize;
  width = std::min(width, window_width);
  height = std::min(height, window_height);
  // The dialog is centred over the tile, then clamped inside the window. Over x 0, w 200, with
  // width 300, gives -50, which becomes 0.
  const float x = std::clamp(over.x + (over.w - width) / 2, 0.0f, window_width - width);
  const float y = std::clamp(over.y + (over.h - height) / 2, 0.0f, window_height - height);
  ImGui::SetNextWindowPos(ImVec2(std::floor(x), std::floor(y)), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
  ImGui::SetNextWindowContentSize(ImVec2(content_w, content_h));
  // Focus is requested every frame, so the dialog stays above the wall's other ImGui windows.
  ImGui::SetNextWindowFocus();
  bool open = true;
  const bool close_box = (view.flags & kDialogSystemMenu) != 0;
  // The caption says so when the user is only watching.
  std::string name = view.caption + (interactive ? "" : " (script)") + "###dialog" +
                     std::to_string(view.resource_id);
  ImGui::Begin(
      name.c_str(), close_box ? &open : nullptr,
      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
          ImGuiWindowFlags_NoMove |
          (cut_w || cut_h ? ImGuiWindowFlags_HorizontalScrollbar : ImGuiWindowFlags_NoScrollbar) |
          (interactive ? 0 : ImGuiWindowFlags_NoInputs));
  const ImVec2 home = ImGui::GetCursorPos();
  // Cleared each frame, so ItemRect reports only what this frame drew.
  rects_.clear();
  for (const ControlView& c : view.controls) {
    if (!c.visible) continue;
    const Rect r = MapDialogRect(c.rect, kBaseX, kBaseY);
    const float x = static_cast<float>(r.left), y = static_cast<float>(r.top);
    const float w = static_cast<float>(r.right - r.left), h = static_cast<float>(r.bottom - r.top);
    ImGui::SetCursorPos(home);
    if (c.kind == ControlKind::kScrollBar) {
      // The origin is read before DrawScrollBar moves the cursor.
      const ImVec2 o = ImGui::GetCursorScreenPos();  // the content's top-left, scrolled
      DrawScrollBar(dialog, c, x, y, w, h);
      Remember(c.id, 0, o.x + x, o.y + y, o.x + x + w, o.y + y + h);
      continue;
    }
    ImGui::SetCursorPos(ImVec2(home.x + x, home.y + y));
    // The control's index in the list scopes its ImGui IDs, so controls with the same text do not
    // collide.
    ImGui::PushID(static_cast<int>(&c - view.controls.data()));
    ImGui::BeginDisabled(!c.enabled);
    switch (c.kind) {
      case ControlKind::kStatic:
        ImGui::PushTextWrapPos(home.x + x + w);
        ImGui::TextUnformatted(c.text.c_str());
        ImGui::PopTextWrapPos();
        break;
      case ControlKind::kEdit: {
        std::string& typed = edit_text_[c.id];
        // The model's text shows unless the user is typing in the box.
        char buffer[4096];
        const bool editing = editing_ == c.id;
        const std::string& shown = editing ? typed : c.text;
        // Text longer than 4095 bytes is cut to fit the buffer.
        const size_t n = std::min(shown.size(), sizeof buffer - 1);
        std::memcpy(buffer, shown.data(), n);
        buffer[n] = 0;
        ImGuiInputTextFlags flags = 0;
        if (c.flags & kControlReadOnly) flags |= ImGuiInputTextFlags_ReadOnly;
        bool changed;
        if (c.flags & kControlMultiline) {
          changed = ImGui::InputTextMultiline("##edit", buffer, sizeof buffer, ImVec2(w, h), flags);
        } else {
          ImGui::SetNextItemWidth(w);
          changed = ImGui::InputText("##edit", buffer, sizeof buffer, flags);
        }
        // Keeping the buffer lets the next frame show the user's typing instead of the model's
        // text while the box stays active.
        typed = buffer;
        if (ImGui::IsItemActive()) {
          editing_ = c.id;
        } else if (editing_ == c.id) {
          editing_ = kNoControlId;
        }
        if (changed) TypeDialogItemText(dialog, c.id, buffer);
        break;
      }
      case ControlKind::kPushButton:
        if (ImGui::Button(c.text.c_str(), ImVec2(w, h))) ClickDialogItem(dialog, c.id);
        break;
      case ControlKind::kRadioButton:
        // The click only notifies the procedure; the model's check state shows it on the next
        // frame.
        if (ImGui::RadioButton(c.text.c_str(), c.check == BST_CHECKED)) {
          ClickDialogItem(dialog, c.id);
        }
        break;
      case ControlKind::kCheckBox: {
        bool checked = c.check == BST_CHECKED;
        if (ImGui::Checkbox(c.text.c_str(), &checked)) ClickDialogItem(dialog, c.id);
        break;
      }
      case ControlKind::kScrollBar:
        break;
    }
    ImGui::EndDisabled();
    // These are the bounds of the last item drawn for this control.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    Remember(c.id, 0, a.x, a.y, b.x, b.y);
    ImGui::PopID();
  }
  ImGui::End();
  // A held bar that is no longer drawn (hidden meanwhile) stops repeating.
  if (repeating_ != kNoControlId && !repeat_seen_) {
    repeating_ = kNoControlId;
    repeat_.Release();
  }
  // Cancelling waits until after End, so the window is closed properly first.
  if (!open) CancelDialog(dialog);
}

}  // namespace ovix
