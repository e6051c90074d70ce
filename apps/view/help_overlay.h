#pragma once
// The window's help: the keys and mouse actions, drawn over the picture until a key or a click.
#include <string>
#include <vector>

#include "apps/view/status_layer.h"

struct ImDrawList;

namespace ovix {

struct HelpLine {
  std::string keys;
  std::string what;
};

// From DesktopShortcuts, the four arrows as one line, then the mouse.
std::vector<HelpLine> HelpLines();

// Draws the help over a window of width x height, its text sized to fit. The texts drawn go to
// *drawn, a line each ("keys: what").
void DrawHelp(ImDrawList* list, const StatusFonts& fonts, float width, float height,
              std::vector<std::string>* drawn);

}  // namespace ovix
