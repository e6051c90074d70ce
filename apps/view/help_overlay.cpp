/*
 * Builds the window's help text and draws it as a centred, rounded panel. HelpLines takes the
 * desktop shortcuts in their order, folds the four arrow keys into one line where the first of
 * them appears, then appends the mouse actions. DrawHelp measures those lines at a starting text
 * size and steps the size down until the panel fits the window. It then draws the title, the key
 * column, the description column and the footer, recording each text drawn when asked.
 */
#include "apps/view/help_overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "apps/view/desktop_options.h"

namespace ovix {

namespace {

constexpr const char kTitle[] = "Keys and mouse";
constexpr const char kFooter[] = "any key or click closes this";

bool IsArrow(const char* key) {
  for (const char* arrow : {"Up", "Down", "Left", "Right"}) {
    if (std::strcmp(key, arrow) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<HelpLine> HelpLines() {
  std::vector<HelpLine> lines;
  bool arrows = false;
  for (const DesktopShortcut& s : DesktopShortcuts()) {
    if (IsArrow(s.key)) {
      // Only the first arrow adds the line and the others are skipped, so the folded line sits
      // where the first arrow stood among the shortcuts.
      if (!arrows) lines.push_back({"Arrows", "turn the camera"});
      arrows = true;
      continue;
    }
    lines.push_back({s.key, s.what});
  }
  lines.push_back({"Click", "focus a camera's tile (its keys, menu and sound)"});
  lines.push_back({"Double click", "enlarge the tile to the whole window, and back"});
  lines.push_back({"Right click", "the camera's menu"});
  lines.push_back({"Ctrl+click", "save a snapshot (+Shift: also the camera's JPEG)"});
  lines.push_back({"Drag", "the zoom or motion rectangle, once armed"});
  lines.push_back(
      {"Menu button", "(top right) snapshot, full screen, add camera, layout, help, quit"});
  return lines;
}

void DrawHelp(ImDrawList* list, const StatusFonts& fonts, float width, float height,
              std::vector<std::string>* drawn) {
  const std::vector<HelpLine> lines = HelpLines();
  // The size that fits the lines, a title and a footer in the window, from 10 points up.
  float size = StatusTextSize(width, height);
  // Measures the panel at size s. The width is the widest bold key plus the widest description,
  // with a 1.2s gap and 2.4s of margins. The height counts the lines plus 3.2 more for title,
  // footer and spacing, at 1.3s per line, plus 1.6s. Returns the key column width so the
  // descriptions line up after it.
  const auto extent = [&](float s, float* w, float* h) {
    const ImFont* regular = StatusFont(fonts, false, s);
    const ImFont* bold = StatusFont(fonts, true, s);
    float keys = 0, what = 0;
    for (const HelpLine& l : lines) {
      keys = std::max(keys, bold->CalcTextSizeA(s, FLT_MAX, 0, l.keys.c_str()).x);
      what = std::max(what, regular->CalcTextSizeA(s, FLT_MAX, 0, l.what.c_str()).x);
    }
    *w = keys + s * 1.2f + what + s * 2.4f;
    *h = (static_cast<float>(lines.size()) + 3.2f) * s * 1.3f + s * 1.6f;
    return keys;
  };
  float w = 0, h = 0;
  extent(size, &w, &h);
  // Down the sizes the fonts have, then below the smallest in half points.
  while (size > 10.0f && (w > width * 0.96f || h > height * 0.98f)) {
    float smaller = std::max(10.0f, size - 0.5f);
    for (float s : StatusFonts::kSize) {
      if (s < size - 0.01f) smaller = s;
    }
    size = smaller;
    extent(size, &w, &h);
  }
  // Measured once more to get the key column width at the final size.
  const float keys_w = extent(size, &w, &h);
  const ImFont* regular = StatusFont(fonts, false, size);
  const ImFont* bold = StatusFont(fonts, true, size);
  const float line = size * 1.3f;
  // Centred; a panel larger than the window is clamped at 0 rather than pushed off screen.
  const ImVec2 a(std::max(0.0f, (width - w) * 0.5f), std::max(0.0f, (height - h) * 0.5f));
  list->AddRectFilled(a, ImVec2(a.x + w, a.y + h), IM_COL32(10, 12, 16, 230), size * 0.5f);
  float y = a.y + size * 0.8f;
  const float x = a.x + size * 1.2f;
  const float title = StatusSizeAbove(size);
  list->AddText(StatusFont(fonts, true, title), title, ImVec2(x, y), IM_COL32(255, 255, 255, 255),
                kTitle);
  y += line * 1.6f;
  // Each text is recorded as drawn; rows are recorded as "keys: what".
  if (drawn != nullptr) drawn->push_back(kTitle);
  for (const HelpLine& l : lines) {
    list->AddText(bold, size, ImVec2(x, y), IM_COL32(255, 210, 90, 255), l.keys.c_str());
    list->AddText(regular, size, ImVec2(x + keys_w + size * 1.2f, y), IM_COL32(235, 235, 235, 255),
                  l.what.c_str());
    if (drawn != nullptr) drawn->push_back(l.keys + ": " + l.what);
    y += line;
  }
  y += line * 0.4f;
  list->AddText(regular, size * 0.9f, ImVec2(x, y), IM_COL32(170, 170, 180, 255), kFooter);
  if (drawn != nullptr) drawn->push_back(kFooter);
}

}  // namespace ovix
