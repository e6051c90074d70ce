#pragma once
// Draws one camera's status (camera_status.h) over its picture rectangle with Dear ImGui's draw
// lists: the link's troubles in a panel over the middle of the picture (the picture dimmed
// while it is old), a small badge at the top right while all is well, the recording and zoom
// marks under it, a snapshot's outcome at the bottom and the sound at the bottom right. Nothing
// is drawn into the control's surface. Sizes follow the rectangle, so a small tile and a full
// screen both read well.
#include <string>
#include <vector>

#include "apps/view/camera_status.h"

struct ImDrawList;
struct ImFont;

namespace ovix {

// The face rasterised at the sizes status text is drawn at (points, smallest first), so no text
// is stretched from glyphs of another size.
struct StatusFonts {
  static constexpr int kSizes = 5;
  static constexpr float kSize[kSizes] = {13, 16, 20, 26, 32};
  ImFont* regular[kSizes] = {};
  ImFont* bold[kSizes] = {};
};

// The font for text of this size: the one rasterised at it, or the nearest above (the largest
// when none is); ImGui's own font until the fonts are loaded.
const ImFont* StatusFont(const StatusFonts& fonts, bool bold, float size);
// The size after this one among StatusFonts::kSize (headlines are a step up from their detail).
float StatusSizeAbove(float size);

struct StatusArea {
  float left = 0, top = 0, right = 0, bottom = 0;
  // Width kept free at the top right (the window's menu button).
  float keep_clear_right = 0;
};

// Draws status over area; seconds turns the spinner. The words drawn (headlines, and the
// details drawn under them; the sound's mark as its words) are appended to *drawn in drawing
// order, for tests.
void DrawCameraStatus(ImDrawList* list, const StatusFonts& fonts, const StatusArea& area,
                      const CameraStatus& status, double seconds, std::vector<std::string>* drawn);

// How large status text is drawn over a picture of this size, in points: one of the sizes of
// StatusFonts, growing with the picture from 640 x 480 up, to twice the smallest.
float StatusTextSize(float width, float height);

}  // namespace ovix
