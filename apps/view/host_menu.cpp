/*
 * Lays out and draws the window's menu button and fills the host menu's popup. MenuButtonRect
 * places a square at the top right, scaled to the text size, and DrawMenuButton paints it as three
 * bars. DrawHostMenuItems emits the items through Item, which records a click as a HostCommand.
 * Item also stores each item's screen rectangle, keyed by command, so the caller can match pointer
 * positions to items.
 */
#include "apps/view/host_menu.h"

#include <imgui.h>

#include <algorithm>

namespace ovix {

namespace {

void Item(HostCommand command, const char* label, const char* keys, bool checked, bool enabled,
          std::vector<HostCommand>* chosen, std::map<HostCommand, Rect>* rects,
          const char* why_disabled = nullptr) {
  // ImGui::MenuItem returns true only on the frame an enabled item is clicked, so a command is
  // appended at most once per frame.
  if (ImGui::MenuItem(label, keys, checked, enabled)) chosen->push_back(command);
  // The rectangle is stored whether or not the item was chosen, overwriting the previous frame's,
  // with coordinates truncated to whole points.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  (*rects)[command] = Rect{static_cast<int32_t>(a.x), static_cast<int32_t>(a.y),
                           static_cast<int32_t>(b.x), static_cast<int32_t>(b.y)};
  // The allow-when-disabled flag is needed because a disabled item otherwise never reports hover,
  // and the reason is only shown for disabled items.
  if (why_disabled != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", why_disabled);
  }
}

}  // namespace

Rect MenuButtonRect(float width, float text_size) {
  // The side is at least 22 points. E.g. text_size 16 gives a 28.8 side and an 8-point margin; in
  // a window 800 wide the square spans x 764..792 and y 8..36.
  const float side = std::max(22.0f, text_size * 1.8f);
  const float margin = text_size * 0.5f;
  const auto right = static_cast<int32_t>(width - margin);
  const auto top = static_cast<int32_t>(margin);
  return Rect{right - static_cast<int32_t>(side), top, right, top + static_cast<int32_t>(side)};
}

void DrawMenuButton(ImDrawList* list, const Rect& b, bool lit) {
  const ImVec2 a(static_cast<float>(b.left), static_cast<float>(b.top));
  const ImVec2 z(static_cast<float>(b.right), static_cast<float>(b.bottom));
  const float side = z.x - a.x;
  list->AddRectFilled(a, z, lit ? IM_COL32(40, 40, 48, 230) : IM_COL32(0, 0, 0, 140), side * 0.2f);
  const ImU32 bar = lit ? IM_COL32(255, 255, 255, 255) : IM_COL32(230, 230, 230, 220);
  // Bars are at least 2 points thick. They sit at the centre and 0.22 of the side above and below
  // it, inset a quarter side at each end.
  const float t = std::max(2.0f, side * 0.09f);
  for (int k = -1; k <= 1; ++k) {
    const float y = (a.y + z.y) * 0.5f + static_cast<float>(k) * side * 0.22f;
    list->AddLine(ImVec2(a.x + side * 0.25f, y), ImVec2(z.x - side * 0.25f, y), bar, t);
  }
}

void DrawHostMenuItems(const HostMenuState& state, std::vector<HostCommand>* chosen,
                       std::map<HostCommand, Rect>* rects) {
  Item(HostCommand::kSnapshot, "Snapshot", "S", false, state.has_camera, chosen, rects);
  Item(HostCommand::kFullScreen, "Full screen", "F", state.full_screen, true, chosen, rects);
  ImGui::Separator();
  // Adding is enabled only when there is no reason against it; that reason becomes the disabled
  // item's tooltip.
  const bool adding = state.why_no_adding.empty();
  Item(HostCommand::kAddCamera, "Add camera...", "A", false, adding, chosen, rects,
       adding ? nullptr : state.why_no_adding.c_str());
  const std::string layout =
      "Layout: " + (state.layout.empty() ? std::string("as many tiles as cameras") : state.layout);
  Item(HostCommand::kLayout, layout.c_str(), "L", false, true, chosen, rects);
  ImGui::Separator();
  Item(HostCommand::kHelp, "Help", "F1", false, true, chosen, rects);
  Item(HostCommand::kQuit, "Quit", "Q", false, true, chosen, rects);
}

}  // namespace ovix
