/*
 * Draws one camera's status items over a picture rectangle with ImGui draw lists, with every size
 * taken from that rectangle. DrawCameraStatus gets one text size from StatusTextSize and clips
 * drawing to the area. It then stacks the link, recording and zoom badges at the top right, draws
 * the link as a middle panel when it is flagged as one, puts the sound mark in a circle at the
 * bottom right and centres the snapshot box above that circle. Badges and the panel share
 * BadgeSize, DrawBadge and DrawMark. Note appends each item's words to the test list in drawing
 * order.
 */
#include "apps/view/status_layer.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace ovix {

namespace {

constexpr float kPi = 3.14159265f;
constexpr ImU32 kText = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kDetailText = IM_COL32(215, 215, 220, 255);
constexpr ImU32 kBadgeBack = IM_COL32(0, 0, 0, 165);
constexpr ImU32 kPanelBack = IM_COL32(14, 14, 18, 235);
constexpr ImU32 kDim = IM_COL32(0, 0, 0, 120);
constexpr ImU32 kRecRed = IM_COL32(240, 40, 40, 255);

// Each tone has its own colour; kQuiet, and any value not listed, falls through to a light grey.
ImU32 ToneColour(Tone tone) {
  switch (tone) {
    case Tone::kGood:
      return IM_COL32(80, 215, 100, 255);
    case Tone::kBusy:
      return IM_COL32(100, 170, 255, 255);
    case Tone::kWarning:
      return IM_COL32(255, 190, 50, 255);
    case Tone::kProblem:
      return IM_COL32(255, 80, 70, 255);
    case Tone::kQuiet:
      break;
  }
  return IM_COL32(220, 220, 220, 255);
}

// A face at a size: the rasterised size nearest above it, else the largest.
struct Face {
  // font is the rasterised face and size is the size text is drawn at; the two differ when no face
  // was rasterised at exactly that size.
  const ImFont* font;
  float size;

  ImVec2 Measure(const std::string& text, float wrap = 0) const {
    // FLT_MAX leaves the width unlimited; a wrap width of 0 means no wrapping, and a positive one
    // wraps lines at that width.
    return font->CalcTextSizeA(size, FLT_MAX, wrap, text.c_str());
  }
  void Draw(ImDrawList* list, ImVec2 at, ImU32 colour, const std::string& text,
            float wrap = 0) const {
    list->AddText(font, size, at, colour, text.c_str(), nullptr, wrap);
  }
};

Face Pick(const StatusFonts& fonts, bool bold, float size) {
  // Keeps the requested size even when StatusFont returns a larger face, so text is scaled down
  // from that face's glyphs.
  return Face{StatusFont(fonts, bold, size), size};
}

void DrawSpeaker(ImDrawList* list, ImVec2 c, float r, ImU32 colour, bool sounding) {
  // The body is a six-point convex outline: a small box at the left joined to a cone that opens to
  // the right.
  const ImVec2 body[] = {{c.x - r * 0.75f, c.y - r * 0.25f}, {c.x - r * 0.35f, c.y - r * 0.25f},
                         {c.x + r * 0.05f, c.y - r * 0.6f},  {c.x + r * 0.05f, c.y + r * 0.6f},
                         {c.x - r * 0.35f, c.y + r * 0.25f}, {c.x - r * 0.75f, c.y + r * 0.25f}};
  list->AddConvexPolyFilled(body, 6, colour);
  // Stroke width grows with the mark but never drops below one pixel.
  const float t = std::max(1.0f, r * 0.14f);
  if (sounding) {
    for (float k : {0.35f, 0.62f}) {
      // Sounding: two arcs from -0.9 to 0.9 radians around the cone's mouth, with radii 0.45r and
      // 0.72r. Muted (the else branch): a cross to the right of the cone.
      list->PathArcTo(ImVec2(c.x + r * 0.05f, c.y), r * k + r * 0.1f, -0.9f, 0.9f, 8);
      list->PathStroke(colour, 0, t);
    }
  } else {
    list->AddLine(ImVec2(c.x + r * 0.3f, c.y - r * 0.3f), ImVec2(c.x + r * 0.8f, c.y + r * 0.3f),
                  colour, t);
    list->AddLine(ImVec2(c.x + r * 0.3f, c.y + r * 0.3f), ImVec2(c.x + r * 0.8f, c.y - r * 0.3f),
                  colour, t);
  }
}

// The item's mark in a square of side 2r around c.
void DrawMark(ImDrawList* list, Mark mark, ImVec2 c, float r, ImU32 colour, double seconds) {
  switch (mark) {
    case Mark::kNone:
      return;
    case Mark::kDot:
      list->AddCircleFilled(c, r * 0.5f, colour, 16);
      return;
    case Mark::kSpinner: {
      // The spinner turns 5 radians a second. Taking the angle modulo 2π keeps the float small as
      // seconds grows; at seconds = 2 it is 10 − 6.283 ≈ 3.72. The arc spans 4.4 radians, which
      // leaves a gap that shows the turning.
      const float a = static_cast<float>(std::fmod(seconds * 5.0, 2.0 * kPi));
      list->PathArcTo(c, r * 0.6f, a, a + 4.4f, 16);
      list->PathStroke(colour, 0, std::max(1.5f, r * 0.25f));
      return;
    }
    case Mark::kRec:
      // The record dot is always red, whatever the item's tone.
      list->AddCircleFilled(c, r * 0.55f, kRecRed, 16);
      return;
    case Mark::kZoom: {
      const float t = std::max(1.5f, r * 0.2f);
      const ImVec2 lens(c.x - r * 0.15f, c.y - r * 0.15f);
      list->AddCircle(lens, r * 0.45f, colour, 16, t);
      list->AddLine(ImVec2(c.x + r * 0.17f, c.y + r * 0.17f),
                    ImVec2(c.x + r * 0.7f, c.y + r * 0.7f), colour, t * 1.3f);
      return;
    }
    case Mark::kSnapshot:
      list->AddRectFilled(ImVec2(c.x - r * 0.75f, c.y - r * 0.4f),
                          ImVec2(c.x + r * 0.75f, c.y + r * 0.55f), colour, r * 0.15f);
      list->AddRectFilled(ImVec2(c.x - r * 0.3f, c.y - r * 0.62f),
                          ImVec2(c.x + r * 0.3f, c.y - r * 0.35f), colour);
      // The lens is filled with the badge background colour, so it looks cut out of the camera
      // body.
      list->AddCircleFilled(ImVec2(c.x, c.y + r * 0.07f), r * 0.3f, kBadgeBack, 12);
      return;
    case Mark::kSpeaker:
    case Mark::kSpeakerOff:
      DrawSpeaker(list, c, r, colour, mark == Mark::kSpeaker);
      return;
  }
}

// A one-line badge, its mark at the left; returns its size. right: x of its right edge.
ImVec2 BadgeSize(const Face& face, const StatusItem& item) {
  // Worked example at size 16: pad 7.2, mark slot 19.2, height 24.8, width 14.4 + 19.2 + text
  // width. Without a mark the slot is 0.
  const float pad = face.size * 0.45f;
  const float mark = item.mark == Mark::kNone ? 0 : face.size * 1.2f;
  const ImVec2 text = face.Measure(item.words);
  return ImVec2(pad * 2 + mark + text.x, face.size * 1.55f);
}

void DrawBadge(ImDrawList* list, const Face& face, ImVec2 at, const StatusItem& item,
               double seconds, bool back = true) {
  const ImVec2 size = BadgeSize(face, item);
  const float pad = face.size * 0.45f;
  if (back) {
    list->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), kBadgeBack, face.size * 0.3f);
  }
  float x = at.x + pad;
  if (item.mark != Mark::kNone) {
    // The mark is centred in the first size-wide part of its 1.2-size slot, with radius size/2, so
    // it fills the side 2r square DrawMark expects.
    DrawMark(list, item.mark, ImVec2(x + face.size * 0.5f, at.y + size.y * 0.5f), face.size * 0.5f,
             ToneColour(item.tone), seconds);
    x += face.size * 1.2f;
  }
  // The text is centred vertically in the badge, then raised by 5% of the size.
  face.Draw(list, ImVec2(x, at.y + (size.y - face.size) * 0.5f - face.size * 0.05f), kText,
            item.words);
}

// The link's trouble: a panel across the middle of the picture, below the centre where the
// control writes its own status text.
void DrawPanel(ImDrawList* list, const StatusFonts& fonts, const StatusArea& area, float size,
               const StatusItem& item, double seconds) {
  // The headline is one font step above the detail; at size 16 the headline is 20 and the detail
  // 16.
  const Face head = Pick(fonts, true, StatusSizeAbove(size));
  const Face detail = Pick(fonts, false, size);
  const float area_w = area.right - area.left;
  const float area_h = area.bottom - area.top;
  const float pad = head.size * 0.7f;
  const float mark = head.size * 1.4f;
  // The widest text allowed is 92% of the area less padding and mark, but never under 40, so a
  // tiny tile still gets a usable column.
  const float most = std::max(40.0f, area_w * 0.92f - pad * 2 - mark);
  const ImVec2 head_size = head.Measure(item.words);
  const ImVec2 detail_size = item.detail.empty() ? ImVec2(0, 0) : detail.Measure(item.detail);
  // Short text gives a box as wide as its longer line; longer text is capped at most and wraps.
  // The same wrap width (text_w + 1) is used to measure here and to draw below, so the box height
  // matches the drawn lines.
  const float text_w = std::min(most, std::max(head_size.x, detail_size.x));
  const ImVec2 head_wrapped = head.Measure(item.words, text_w + 1);
  const ImVec2 detail_wrapped =
      item.detail.empty() ? ImVec2(0, 0) : detail.Measure(item.detail, text_w + 1);
  const float gap = item.detail.empty() ? 0 : detail.size * 0.45f;
  const ImVec2 box(pad * 2 + mark + text_w, pad * 2 + head_wrapped.y + gap + detail_wrapped.y);
  const float cx = (area.left + area.right) * 0.5f;
  // Below the control's own line (its baseline at the middle) where there is room.
  float top = std::max(area.top + area_h * 0.6f - box.y * 0.5f, area.top + area_h * 0.5f + 8.0f);
  // top centres the box at 60% of the height, but no higher than 8 px below the middle. For
  // example, with an area from 0 to 480 and a box 100 high: max(238, 248) = 248. The clamp then
  // keeps the box 2 px inside the area. When the box is taller than the area, the std::max makes
  // the upper bound equal the lower one, so the clamp never gets a reversed range and the box sits
  // at the top.
  top = std::clamp(top, area.top + 2, std::max(area.top + 2, area.bottom - box.y - 2));
  const ImVec2 a(cx - box.x * 0.5f, top);
  const ImVec2 b(a.x + box.x, a.y + box.y);
  list->AddRectFilled(a, b, kPanelBack, head.size * 0.35f);
  const ImU32 tone = ToneColour(item.tone);
  // A tone-coloured strip down the panel's left edge, at least 3 px wide, rounded only on its left
  // corners to match the panel.
  list->AddRectFilled(a, ImVec2(a.x + std::max(3.0f, head.size * 0.18f), b.y), tone,
                      head.size * 0.35f, ImDrawFlags_RoundCornersLeft);
  // The mark sits beside the first headline line, not centred on the whole panel.
  DrawMark(list, item.mark, ImVec2(a.x + pad + mark * 0.4f, a.y + pad + head.size * 0.55f),
           head.size * 0.5f, tone, seconds);
  const float x = a.x + pad + mark;
  head.Draw(list, ImVec2(x, a.y + pad), kText, item.words, text_w + 1);
  if (!item.detail.empty()) {
    detail.Draw(list, ImVec2(x, a.y + pad + head_wrapped.y + gap), kDetailText, item.detail,
                text_w + 1);
  }
}

void Note(std::vector<std::string>* drawn, const StatusItem& item, bool with_detail) {
  // Nothing is recorded without a list or for an item with no words. Badges pass with_detail
  // false, so only their headline is recorded.
  if (drawn == nullptr || item.words.empty()) return;
  drawn->push_back(item.words);
  if (with_detail && !item.detail.empty()) drawn->push_back(item.detail);
}

}  // namespace

const ImFont* StatusFont(const StatusFonts& fonts, bool bold, float size) {
  // Takes the first listed size not below size, with 0.01 of float slack, and stops at the last
  // index. For example, 18 gives index 2 (20), and 40 gives index 4 (32).
  int k = 0;
  while (k + 1 < StatusFonts::kSizes && StatusFonts::kSize[k] < size - 0.01f) ++k;
  const ImFont* font = bold ? fonts.bold[k] : fonts.regular[k];
  // Missing faces, as before the fonts are loaded, fall back to ImGui's current font.
  return font != nullptr ? font : ImGui::GetFont();
}

float StatusSizeAbove(float size) {
  // Returns the first size strictly above; 16 gives 20 and 18 gives 20. At or above the largest
  // size it returns size unchanged, so 32 stays 32.
  for (float s : StatusFonts::kSize) {
    if (s > size + 0.01f) return s;
  }
  return size;
}

float StatusTextSize(float width, float height) {
  // The scale is the smaller of the two ratios to 640 x 480, clamped to 1..2; the result is the
  // largest listed size not above 13 × scale. Examples: 1280 x 720 gives 1.5, so 19.5, so 16; 1920
  // x 1080 gives 2 after the clamp, so 26; anything up to 640 x 480 gives 13.
  const float wanted =
      StatusFonts::kSize[0] * std::clamp(std::min(width / 640.0f, height / 480.0f), 1.0f, 2.0f);
  float size = StatusFonts::kSize[0];
  for (float s : StatusFonts::kSize) {
    if (s <= wanted + 0.01f) size = s;
  }
  return size;
}

void DrawCameraStatus(ImDrawList* list, const StatusFonts& fonts, const StatusArea& area,
                      const CameraStatus& status, double seconds, std::vector<std::string>* drawn) {
  const float w = area.right - area.left, h = area.bottom - area.top;
  // An empty or inverted area draws nothing and pushes no clip rectangle, so the push and the pop
  // below always pair up.
  if (w <= 0 || h <= 0) return;
  // Clips every shape to the area so status never spills onto a neighbouring picture; PopClipRect
  // at the end undoes it.
  list->PushClipRect(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom), true);
  const float size = StatusTextSize(w, h);
  const float margin = size * 0.5f;
  // The dim layer goes down first, so everything drawn after it stays at full brightness.
  if (status.dim_picture)
    list->AddRectFilled(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom), kDim);

  // Top right, downwards: the link while all is well, then recording and zoom.
  const Face badge = Pick(fonts, false, size);
  float y = area.top + margin;
  const float right = area.right - margin - area.keep_clear_right;
  const StatusItem& link = status.at(StatusSlot::kLink);
  for (const StatusItem* item :
       {&link, &status.at(StatusSlot::kRecording), &status.at(StatusSlot::kZoom)}) {
    // Items with no words, and a link shown as a panel, take no slot; later badges move up to fill
    // it. Each badge is right-aligned at right but never starts left of the left margin.
    if (item->words.empty() || item->panel) continue;
    const ImVec2 s = BadgeSize(badge, *item);
    DrawBadge(list, badge, ImVec2(std::max(area.left + margin, right - s.x), y), *item, seconds);
    Note(drawn, *item, false);
    y += s.y + size * 0.35f;
  }
  if (link.panel) {
    // The panel is drawn after the badges and records its detail as well as its headline.
    DrawPanel(list, fonts, area, size, link, seconds);
    Note(drawn, link, true);
  }

  // Bottom right: the sound, as a mark only.
  const StatusItem& sound = status.at(StatusSlot::kSound);
  const float r = size * 0.75f;
  const ImVec2 sc(area.right - margin - r, area.bottom - margin - r);
  // The sound circle is drawn on every call, even when the sound item's mark is kNone; only the
  // mark inside it depends on the item.
  list->AddCircleFilled(sc, r, kBadgeBack, 20);
  DrawMark(list, sound.mark, ImVec2(sc.x + r * 0.08f, sc.y), r * 0.8f,
           sound.tone == Tone::kQuiet ? IM_COL32(235, 235, 235, 255) : ToneColour(sound.tone),
           seconds);
  Note(drawn, sound, false);

  // Bottom middle: a snapshot's outcome, with its reason on a second line.
  const StatusItem& snapshot = status.at(StatusSlot::kSnapshot);
  if (!snapshot.words.empty()) {
    const ImVec2 s = BadgeSize(badge, snapshot);
    const Face small = Pick(fonts, false, size * 0.85f);
    const ImVec2 d = snapshot.detail.empty() ? ImVec2(0, 0) : small.Measure(snapshot.detail);
    // The box is as wide as the badge, or the detail plus one size of padding if that is wider.
    // Its bottom sits above the sound circle: area.bottom − 2·margin − r.
    const float box_w = std::max(s.x, d.x + size);
    const float box_h = s.y + (d.y > 0 ? d.y + size * 0.3f : 0);
    const ImVec2 a((area.left + area.right - box_w) * 0.5f, area.bottom - margin * 2 - r - box_h);
    list->AddRectFilled(a, ImVec2(a.x + box_w, a.y + box_h), kBadgeBack, size * 0.3f);
    // The badge skips its own background because the box drawn just above already covers it.
    DrawBadge(list, badge, ImVec2(a.x + (box_w - s.x) * 0.5f, a.y), snapshot, seconds, false);
    if (d.y > 0) {
      small.Draw(list, ImVec2(a.x + (box_w - d.x) * 0.5f, a.y + s.y), kDetailText, snapshot.detail);
    }
    Note(drawn, snapshot, true);
  }
  list->PopClipRect();
}

}  // namespace ovix
