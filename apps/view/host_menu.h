#pragma once
// The window's own menu, beside each control's context menu (which stays the control's): a small
// button at the top right of the window opens it, and its items act on the focused tile. A button
// rather than a menu bar: it takes no room from the pictures, and works the same in a window and
// in full screen.
#include <map>
#include <string>
#include <vector>

#include "framework/window.h"

struct ImDrawList;

namespace ovix {

enum class HostCommand { kSnapshot, kFullScreen, kAddCamera, kLayout, kHelp, kQuit };

// The button's square, at the top right of a window width points wide, for text of text_size.
Rect MenuButtonRect(float width, float text_size);
// Draws the button (three bars); hovered or open draws it brighter.
void DrawMenuButton(ImDrawList* list, const Rect& button, bool lit);

// What the items show: whether there is a focused camera to take a snapshot of, full screen's
// check mark, why cameras cannot be added here ("" they can), and the layout now ("" as many
// tiles as cameras).
struct HostMenuState {
  bool has_camera = false;
  bool full_screen = false;
  std::string why_no_adding;
  std::string layout;
};

// The items, inside the open popup: the commands chosen this frame are appended to *chosen, and
// where each item was drawn to *rects.
void DrawHostMenuItems(const HostMenuState& state, std::vector<HostCommand>* chosen,
                       std::map<HostCommand, Rect>* rects);

}  // namespace ovix
