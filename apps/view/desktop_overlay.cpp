// ovix-view's window: what it draws over the pictures with Dear ImGui (the tiles' names, the
// focused tile's frame, each tile's status layer, the window's menu and help, the context menu,
// the camera form, the question before a removal, a passing notice) and what the forms' and the
// window menu's answers do.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "apps/view/camera_editor.h"
#include "apps/view/desktop_window_impl.h"

namespace ovix {

// What the host draws over the pictures: the focused tile's frame, the tiles' names, and what
// the empty wall says. Which tile is heard its status layer says.
void DesktopWindow::Impl::DrawMarks() {
  // Drawn on the background list, so ImGui windows and popups cover these marks.
  ImDrawList* draw = ImGui::GetBackgroundDrawList();
  int shown = 0;
  // Counts tiles that have a layout cell. With one or none, neither names nor the focus frame are
  // drawn, so a lone or enlarged tile is left bare.
  for (auto& tile : tiles) shown += tile->cell.w > 0 ? 1 : 0;
  if (shown <= 1) return;
  for (auto& tile : tiles) {
    // Names follow the picture box (shown), while the focus frame below follows the layout cell.
    if (tile->shown.w <= 0) continue;
    const Box& b = tile->shown;
    const ImVec2 size = ImGui::CalcTextSize(tile->name.c_str());
    // The name sits 3 points in from the picture's bottom-left corner, on a translucent black
    // plate 2 points wider and 1 point taller on each side.
    const ImVec2 at(b.x + 3, b.y + b.h - size.y - 3);
    draw->AddRectFilled(ImVec2(at.x - 2, at.y - 1), ImVec2(at.x + size.x + 2, at.y + size.y + 1),
                        IM_COL32(0, 0, 0, 150));
    draw->AddText(at, IM_COL32(255, 255, 255, 255), tile->name.c_str());
  }
  Tile* focused = Focused();
  if (focused != nullptr && focused->cell.w > 0) {
    const Box& c = focused->cell;
    // Inset by 1 point with a 2-point line, so the frame stays inside the cell.
    draw->AddRect(ImVec2(c.x + 1, c.y + 1), ImVec2(c.x + c.w - 1, c.y + c.h - 1),
                  IM_COL32(255, 200, 0, 255), 0, 0, 2);
  }
}

// Each shown tile's status over its picture (never into it), then the window menu's button at
// the window's top right, where the badges of the tile under it keep clear.
void DesktopWindow::Impl::DrawStatus() {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window, &ww, &wh);
  ImDrawList* under = ImGui::GetBackgroundDrawList();
  // One text size for the whole window, taken from the window size; it sizes the menu button and
  // the margin kept clear for it.
  const float text = StatusTextSize(static_cast<float>(ww), static_cast<float>(wh));
  menu_button = MenuButtonRect(static_cast<float>(ww), text);
  // Seconds since the window opened, passed to each tile's status drawing.
  const double seconds = std::chrono::duration<double>(Clock::now() - opened_at).count();
  for (auto& tile : tiles) {
    // Cleared for every tile, so a tile not shown this frame keeps no rectangles from an earlier
    // frame.
    tile->status_drawn.clear();
    const Box& b = tile->shown;
    if (b.w <= 0) continue;
    StatusArea area{b.x, b.y, b.x + b.w, b.y + b.h};
    // When a tile's area reaches above the button's bottom and right of its left edge, its badges
    // keep clear of the button. For example, with area right 640, button left 600, tile margin 10
    // and text 20: 640 - 10 - 600 + 8 = 38 points are kept clear.
    if (area.top < static_cast<float>(menu_button.bottom) &&
        area.right > static_cast<float>(menu_button.left)) {
      const float margin = StatusTextSize(b.w, b.h) * 0.5f;
      area.keep_clear_right =
          std::max(0.0f, area.right - margin - static_cast<float>(menu_button.left) + text * 0.4f);
    }
    DrawCameraStatus(under, fonts, area, tile->status, seconds, &tile->status_drawn);
  }
  // Lit while the menu is open, or when the pointer is over the button and no modal form is up.
  const bool lit =
      host_menu_open || (!Modal() && menu_button.left <= mouse_x && mouse_x < menu_button.right &&
                         menu_button.top <= mouse_y && mouse_y < menu_button.bottom);
  DrawMenuButton(under, menu_button, lit);
}

void DesktopWindow::Impl::DrawHostMenu() {
  // A request set elsewhere is turned into an open here. The pivot (1, 0) anchors the popup's
  // top-right corner 2 points below the button's right end.
  if (host_menu_pending) {
    ImGui::OpenPopup("host_menu");
    ImGui::SetNextWindowPos(
        ImVec2(static_cast<float>(menu_button.right), static_cast<float>(menu_button.bottom + 2)),
        ImGuiCond_Always, ImVec2(1, 0));
    host_menu_pending = false;
  }
  // DrawStatus reads this flag to light the button.
  host_menu_open = ImGui::BeginPopup("host_menu");
  if (host_menu_open) {
    HostMenuState state;
    state.has_camera = Focused() != nullptr;
    state.full_screen = owner->fullscreen();
    state.why_no_adding = WhyNoEditing();
    state.layout = layout;
    DrawHostMenuItems(state, &host_commands, &host_menu_rects);
    // The first frame only measures the menu, hidden, before it is placed by its right edge.
    if (ImGui::IsWindowAppearing()) host_menu_rects.clear();
    // Closing has to happen between BeginPopup and EndPopup, so a close request made elsewhere is
    // carried out here.
    if (host_menu_close_asked) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  } else {
    // With the menu closed, no item rectangles remain from the last frame it was open.
    host_menu_rects.clear();
  }
  // Reset every frame, so a close request made while the menu was shut does not close it on its
  // next opening.
  host_menu_close_asked = false;
}

void DesktopWindow::Impl::RunHostCommand(HostCommand command) {
  // Every command marks the window for a redraw before it runs.
  dirty = true;
  switch (command) {
    case HostCommand::kSnapshot:
      // Without a focused tile, the snapshot does nothing.
      if (Tile* tile = Focused()) CallMethod(*tile, "snapshot");
      return;
    case HostCommand::kFullScreen:
      ToggleFullscreen();
      return;
    case HostCommand::kAddCamera:
      OpenCameraForm();
      return;
    case HostCommand::kLayout:
      NextLayout();
      return;
    case HostCommand::kHelp:
      help_open = true;
      return;
    case HostCommand::kQuit:
      owner->RequestQuit();
      return;
  }
}

// An empty string means cameras can be edited. Without an editor there is always a reason.
std::string DesktopWindow::Impl::WhyNoEditing() const {
  return editor != nullptr ? editor->WhyNotEditable()
                           : std::string("the cameras cannot be changed here");
}

// On refusal the reason is shown as a passing notice.
bool DesktopWindow::Impl::CamerasEditable() {
  const std::string why = WhyNoEditing();
  if (why.empty()) return true;
  Notice(why);
  return false;
}

void DesktopWindow::Impl::OpenCameraForm() {
  if (!CamerasEditable()) return;
  // Tile -1 with an empty entry means a new camera. On save, FinishForms focuses the last tile.
  camera_form.Open(-1, CameraEntry{});
  dirty = true;
}

void DesktopWindow::Impl::NextLayout() {
  layout = NextWallLayout(layout);
  // An empty layout name stands for as many tiles as cameras.
  Notice(layout.empty() ? "Layout: as many tiles as cameras" : "Layout: " + layout);
}

// Recurses into submenus. Only leaf items record a command and a rectangle.
void DesktopWindow::Impl::DrawMenu(const Menu* menu) {
  for (const MenuItem& item : menu->items) {
    if (item.submenu) {
      if (ImGui::BeginMenu(item.text.c_str(), item.enabled)) {
        DrawMenu(item.submenu.get());
        ImGui::EndMenu();
      }
      continue;
    }
    // The ID is scoped by command, so two items with the same text stay distinct.
    ImGui::PushID(static_cast<int>(item.command));
    if (ImGui::MenuItem(item.text.c_str(), nullptr, item.checked, item.enabled)) {
      // Only queued here; the chosen commands are acted on elsewhere.
      commands.push_back(item.command);
    }
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // Each drawn item overwrites its command's rectangle every frame.
    menu_rects[item.command] = Rect{static_cast<int32_t>(a.x), static_cast<int32_t>(a.y),
                                    static_cast<int32_t>(b.x), static_cast<int32_t>(b.y)};
    ImGui::PopID();
  }
}

void DesktopWindow::Impl::DrawForms(float width, float height) {
  const Box whole{0, 0, width, height};
  // The empty-wall text is hidden while the camera form is open.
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
    // An index inside the tile list places the form over that tile's cell. A new camera (-1) or an
    // index out of range uses the whole window.
    Tile* over = camera_form.tile() >= 0 && camera_form.tile() < int(tiles.size())
                     ? tiles[camera_form.tile()].get()
                     : nullptr;
    // The form fills form_entry. Its answer is only recorded here and acted on in FinishForms.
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
  // remove_asked is -1 when no removal is pending. A stale index shows nothing.
  if (remove_asked >= 0 && remove_asked < int(tiles.size())) {
    // A tile with no cell, for example one hidden by an enlarged tile, is asked about centred on
    // the window.
    const Box& over = tiles[remove_asked]->cell.w > 0 ? tiles[remove_asked]->cell : whole;
    // The question is 300x90, shrunk to fit a smaller window. In a 250-wide window w becomes 250,
    // and the clamp below pins x to 0.
    const float w = std::min(300.0f, width), h = std::min(90.0f, height);
    ImGui::SetNextWindowPos(
        ImVec2(std::floor(std::clamp(over.x + (over.w - w) / 2, 0.0f, width - w)),
               std::floor(std::clamp(over.y + (over.h - h) / 2, 0.0f, height - h))),
        ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
    // Refocused every frame, so the question stays in front while it is open.
    ImGui::SetNextWindowFocus();
    // The text after ### fixes the window's ID as "remove", whatever its title.
    ImGui::Begin("Remove the camera###remove", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    ImGui::PushTextWrapPos(0);
    ImGui::Text("Remove \"%s\" from the camera list?", tiles[remove_asked]->name.c_str());
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Remove", ImVec2(80, 0))) form_step = FormStep::kRemove;
    // The Remove button's rectangle is kept each frame the question is drawn.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    remove_rect = Rect{static_cast<int32_t>(a.x), static_cast<int32_t>(a.y),
                       static_cast<int32_t>(b.x), static_cast<int32_t>(b.y)};
    ImGui::SameLine();
    if (ImGui::Button("Keep", ImVec2(80, 0))) form_step = FormStep::kCancel;
    ImGui::End();
  }
  // The notice shows until notice_until, bottom left on the foreground list, above every window.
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
  // Taken and cleared first, so each answer is acted on exactly once.
  const FormStep step = form_step;
  form_step = FormStep::kNone;
  std::string error;
  switch (step) {
    case FormStep::kNone:
      return;
    case FormStep::kCancel:
      // Cancel closes both the form and the removal question, whichever was open.
      camera_form.Close();
      remove_asked = -1;
      break;
    case FormStep::kSave: {
      const int tile = camera_form.tile();
      // On failure the form stays open and shows the error, or a fixed message when the editor
      // gave none.
      if (editor == nullptr || !editor->SaveCamera(tile, form_entry, &error)) {
        camera_form.SetError(error.empty() ? "the cameras cannot be changed here" : error);
        break;
      }
      camera_form.Close();
      // A saved new camera (tile -1) focuses the last tile in the list, and an edited one keeps
      // its index.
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
  // Reached for every answer except kNone, including a failed save.
  dirty = true;
}

}  // namespace ovix
