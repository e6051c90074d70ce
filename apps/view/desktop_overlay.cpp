// ovix-view's window: what it draws over the pictures with Dear ImGui (the tiles' names, the
// focused tile's frame and the mark of the one heard, the context menu, the camera form, the
// question before a removal, a passing notice) and what the forms' answers do.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "apps/view/camera_editor.h"
#include "apps/view/desktop_window_impl.h"

namespace ovix {

// What the host draws over the pictures: the focused tile's frame and the mark of the one
// that is heard, the tiles' names, and what the empty wall says.
void DesktopWindow::Impl::DrawMarks() {
  ImDrawList* draw = ImGui::GetBackgroundDrawList();
  int shown = 0;
  for (auto& tile : tiles) shown += tile->cell.w > 0 ? 1 : 0;
  if (shown > 1) {
    for (auto& tile : tiles) {
      if (tile->shown.w <= 0) continue;
      const Box& b = tile->shown;
      const ImVec2 size = ImGui::CalcTextSize(tile->name.c_str());
      const ImVec2 at(b.x + 3, b.y + b.h - size.y - 3);
      draw->AddRectFilled(ImVec2(at.x - 2, at.y - 1), ImVec2(at.x + size.x + 2, at.y + size.y + 1),
                          IM_COL32(0, 0, 0, 150));
      draw->AddText(at, IM_COL32(255, 255, 255, 255), tile->name.c_str());
    }
  }
  Tile* focused = Focused();
  if (shown > 1 && focused != nullptr && focused->cell.w > 0) {
    const Box& c = focused->cell;
    draw->AddRect(ImVec2(c.x + 1, c.y + 1), ImVec2(c.x + c.w - 1, c.y + c.h - 1),
                  IM_COL32(255, 200, 0, 255), 0, 0, 2);
    if (focused->vs().audio_on.load() == 1) {
      // A loudspeaker in the picture's top-right corner: this tile is the one heard.
      const Box& b = focused->shown;
      const float s = std::clamp(b.h / 16, 8.0f, 16.0f);
      const ImVec2 o(b.x + b.w - 2.2f * s - 4, b.y + 4);
      draw->AddRectFilled(o, ImVec2(o.x + 2.2f * s, o.y + 1.4f * s), IM_COL32(0, 0, 0, 150));
      const float cy = o.y + 0.7f * s;
      const ImU32 ink = IM_COL32(255, 200, 0, 255);
      draw->AddRectFilled(ImVec2(o.x + 0.2f * s, cy - 0.2f * s),
                          ImVec2(o.x + 0.5f * s, cy + 0.2f * s), ink);
      draw->AddTriangleFilled(ImVec2(o.x + 0.5f * s, cy - 0.2f * s),
                              ImVec2(o.x + 0.9f * s, cy - 0.55f * s),
                              ImVec2(o.x + 0.9f * s, cy + 0.55f * s), ink);
      draw->AddTriangleFilled(ImVec2(o.x + 0.5f * s, cy - 0.2f * s),
                              ImVec2(o.x + 0.9f * s, cy + 0.55f * s),
                              ImVec2(o.x + 0.5f * s, cy + 0.2f * s), ink);
      for (int i = 1; i <= 2; ++i) {
        draw->PathArcTo(ImVec2(o.x + 0.9f * s, cy), 0.4f * s * i, -0.9f, 0.9f, 8);
        draw->PathStroke(ink, 0, 1.5f);
      }
    }
  }
}

void DesktopWindow::Impl::DrawMenu(const Menu* menu) {
  for (const MenuItem& item : menu->items) {
    if (item.submenu) {
      if (ImGui::BeginMenu(item.text.c_str(), item.enabled)) {
        DrawMenu(item.submenu.get());
        ImGui::EndMenu();
      }
      continue;
    }
    ImGui::PushID(static_cast<int>(item.command));
    if (ImGui::MenuItem(item.text.c_str(), nullptr, item.checked, item.enabled)) {
      commands.push_back(item.command);
    }
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    menu_rects[item.command] = Rect{static_cast<int32_t>(a.x), static_cast<int32_t>(a.y),
                                    static_cast<int32_t>(b.x), static_cast<int32_t>(b.y)};
    ImGui::PopID();
  }
}

void DesktopWindow::Impl::DrawForms(float width, float height) {
  const Box whole{0, 0, width, height};
  if (tiles.empty() && !camera_form.is_open()) {
    const char* text = editor != nullptr && editor->WhyNotEditable().empty()
                           ? "No cameras yet. Press A to add one."
                           : "No cameras.";
    const ImVec2 size = ImGui::CalcTextSize(text);
    ImGui::GetBackgroundDrawList()->AddText(
        ImVec2(std::floor((width - size.x) / 2), std::floor((height - size.y) / 2)),
        IM_COL32(230, 230, 230, 255), text);
  }
  if (camera_form.is_open()) {
    Tile* over = camera_form.tile() >= 0 && camera_form.tile() < int(tiles.size())
                     ? tiles[camera_form.tile()].get()
                     : nullptr;
    switch (camera_form.Draw(over != nullptr ? over->cell : whole, width, height, &form_entry)) {
      case CameraDialog::Action::kSave:
        form_step = FormStep::kSave;
        break;
      case CameraDialog::Action::kCancel:
        form_step = FormStep::kCancel;
        break;
      case CameraDialog::Action::kNone:
        break;
    }
  }
  if (remove_asked >= 0 && remove_asked < int(tiles.size())) {
    const Box& over = tiles[remove_asked]->cell.w > 0 ? tiles[remove_asked]->cell : whole;
    const float w = std::min(300.0f, width), h = std::min(90.0f, height);
    ImGui::SetNextWindowPos(
        ImVec2(std::floor(std::clamp(over.x + (over.w - w) / 2, 0.0f, width - w)),
               std::floor(std::clamp(over.y + (over.h - h) / 2, 0.0f, height - h))),
        ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
    ImGui::SetNextWindowFocus();
    ImGui::Begin("Remove the camera###remove", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    ImGui::PushTextWrapPos(0);
    ImGui::Text("Remove \"%s\" from the camera list?", tiles[remove_asked]->name.c_str());
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Remove", ImVec2(80, 0))) form_step = FormStep::kRemove;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    remove_rect = Rect{static_cast<int32_t>(a.x), static_cast<int32_t>(a.y),
                       static_cast<int32_t>(b.x), static_cast<int32_t>(b.y)};
    ImGui::SameLine();
    if (ImGui::Button("Keep", ImVec2(80, 0))) form_step = FormStep::kCancel;
    ImGui::End();
  }
  if (!notice_text.empty() && Clock::now() < notice_until) {
    const ImVec2 size = ImGui::CalcTextSize(notice_text.c_str());
    const ImVec2 at(6, std::max(0.0f, height - size.y - 8));
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    draw->AddRectFilled(ImVec2(at.x - 3, at.y - 2), ImVec2(at.x + size.x + 3, at.y + size.y + 2),
                        IM_COL32(0, 0, 0, 190));
    draw->AddText(at, IM_COL32(255, 255, 255, 255), notice_text.c_str());
  }
}

// The camera form's and the removal question's answers, acted on once the frame is over: they
// add and remove tiles.
void DesktopWindow::Impl::FinishForms() {
  const FormStep step = form_step;
  form_step = FormStep::kNone;
  std::string error;
  switch (step) {
    case FormStep::kNone:
      return;
    case FormStep::kCancel:
      camera_form.Close();
      remove_asked = -1;
      break;
    case FormStep::kSave: {
      const int tile = camera_form.tile();
      if (editor == nullptr || !editor->SaveCamera(tile, form_entry, &error)) {
        camera_form.SetError(error.empty() ? "the cameras cannot be changed here" : error);
        break;
      }
      camera_form.Close();
      SetFocusTile(tile >= 0 ? tile : int(tiles.size()) - 1);
      break;
    }
    case FormStep::kRemove: {
      const int tile = remove_asked;
      remove_asked = -1;
      if (editor == nullptr || !editor->RemoveCamera(tile, &error)) Notice(error);
      break;
    }
  }
  dirty = true;
}

}  // namespace ovix
