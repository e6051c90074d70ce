/*
 * Lays out a horizontal scroll bar as two square arrows around a trough holding a thumb. It finds
 * which part a point hits, maps a thumb drag back to a position, and gives the window-message
 * scroll code for a part. Callers build a layout with LayOutScrollBar and pass it to the other
 * functions. ScrollRepeat tracks a held arrow or trough press: Press starts it, Hold reports each
 * repeat step while the pointer stays on that part, and Release ends it.
 */
#include "apps/view/desktop_scroll_bar.h"

#include <algorithm>
#include <cmath>

#include "framework/messages.h"

namespace ovix {

ScrollBarLayout LayOutScrollBar(float x, float y, float w, float h, int32_t range_min,
                                int32_t range_max, int32_t position) {
  ScrollBarLayout bar;
  bar.x = x;
  bar.y = y;
  bar.w = w;
  bar.h = h;
  bar.range_min = range_min;
  bar.range_max = range_max;
  // Each arrow is as wide as the bar is tall, but at most a third of the width: a 100x16 bar gets
  // 16, and a 30x16 bar gets 10.
  bar.arrow = std::min(h, w / 3);
  bar.trough_x = x + bar.arrow;
  bar.trough_w = std::max(0.0f, w - 2 * bar.arrow);
  // The thumb is as wide as an arrow, but no wider than the trough.
  bar.thumb_w = std::min(bar.arrow, bar.trough_w);
  const int32_t span = range_max - range_min;
  bar.has_thumb = span > 0;
  bar.thumb_x = bar.trough_x;
  if (bar.has_thumb) {
    // Out-of-range positions are clamped first. With range 0..100, position 50, a trough 68 wide
    // and a 16 thumb, thumb_x is trough_x + 26.
    const int32_t at = std::clamp(position, range_min, range_max) - range_min;
    bar.thumb_x += (bar.trough_w - bar.thumb_w) * static_cast<float>(at) / span;
  }
  return bar;
}

ScrollPart ScrollPartAt(const ScrollBarLayout& bar, float px, float py) {
  if (px < bar.x || px >= bar.x + bar.w || py < bar.y || py >= bar.y + bar.h) {
    return ScrollPart::kNone;
  }
  if (px < bar.trough_x) return ScrollPart::kLeftArrow;
  if (px >= bar.trough_x + bar.trough_w) return ScrollPart::kRightArrow;
  // With an empty range there is no thumb, and trough clicks hit nothing.
  if (!bar.has_thumb) return ScrollPart::kNone;
  if (px < bar.thumb_x) return ScrollPart::kPageLeft;
  if (px >= bar.thumb_x + bar.thumb_w) return ScrollPart::kPageRight;
  return ScrollPart::kThumb;
}

int32_t ScrollPositionAt(const ScrollBarLayout& bar, float px, float grab) {
  const float room = bar.trough_w - bar.thumb_w;
  if (!bar.has_thumb || room <= 0) return bar.range_min;
  // grab is the pointer's offset inside the thumb, so this inverts the layout. With room 52, an
  // offset of 26 gives 0.5, which is 50 on 0..100.
  const float fraction = std::clamp((px - grab - bar.trough_x) / room, 0.0f, 1.0f);
  return bar.range_min +
         static_cast<int32_t>(std::lround(fraction * (bar.range_max - bar.range_min)));
}

uint16_t ScrollCodeOf(ScrollPart part) {
  switch (part) {
    case ScrollPart::kLeftArrow:
      return SB_LINELEFT;
    case ScrollPart::kRightArrow:
      return SB_LINERIGHT;
    case ScrollPart::kPageLeft:
      return SB_PAGELEFT;
    case ScrollPart::kPageRight:
      return SB_PAGERIGHT;
    default:
      // The thumb and kNone map to SB_ENDSCROLL.
      return SB_ENDSCROLL;
  }
}

bool ScrollRepeat::Press(ScrollPart part, uint64_t now_ms) {
  // Only arrows and trough pages repeat. The first repeat waits kDelayMs after the press.
  const bool repeats = part != ScrollPart::kNone && part != ScrollPart::kThumb;
  part_ = repeats ? part : ScrollPart::kNone;
  over_ = repeats;
  next_ms_ = now_ms + kDelayMs;
  return repeats;
}

bool ScrollRepeat::Hold(ScrollPart under, uint64_t now_ms) {
  if (part_ == ScrollPart::kNone) return false;
  // Moving off the pressed part pauses repeating without ending the press; coming back resumes it.
  over_ = under == part_;
  if (!over_ || now_ms < next_ms_) return false;
  // On the interval's grid while frames keep up; after a late frame (or a pointer that was
  // away) the next step is a whole interval off.
  next_ms_ += kIntervalMs;
  // When frames fall behind, steps are not replayed in a burst: the next step is one interval
  // after now.
  if (next_ms_ <= now_ms) next_ms_ = now_ms + kIntervalMs;
  return true;
}

bool ScrollRepeat::Release() {
  const bool held = part_ != ScrollPart::kNone;
  part_ = ScrollPart::kNone;
  over_ = false;
  // Returns whether a repeating press was in progress.
  return held;
}

}  // namespace ovix
