#pragma once
// A dialog's horizontal scroll bar as the desktop window lays it out and works it with the
// mouse: where its arrows, trough and thumb lie, and the repeat of an arrow or the trough held
// down. No drawing here, so the behaviour can be checked without a window.
#include <cstdint>

namespace ovix {

enum class ScrollPart : uint8_t {
  kNone,
  kLeftArrow,
  kRightArrow,
  kPageLeft,   // the trough left of the thumb
  kPageRight,  // the trough right of the thumb
  kThumb,
};

// A bar at x, y, w wide and h high (window points) that shows position in min..max. Each arrow
// is a square of the bar's height (at most a third of its width); the thumb is as wide as an
// arrow and slides along the trough between them. A bar without a range has no thumb.
struct ScrollBarLayout {
  float x = 0, y = 0, w = 0, h = 0;
  float arrow = 0;
  float trough_x = 0, trough_w = 0;
  float thumb_x = 0, thumb_w = 0;
  bool has_thumb = false;
  int32_t range_min = 0, range_max = 0;
};
ScrollBarLayout LayOutScrollBar(float x, float y, float w, float h, int32_t range_min,
                                int32_t range_max, int32_t position);
// The part under a point (kNone outside the bar, and over the trough of a bar without a thumb).
ScrollPart ScrollPartAt(const ScrollBarLayout& bar, float px, float py);
// The position a thumb grabbed grab pixels from its left edge takes with the pointer at px.
int32_t ScrollPositionAt(const ScrollBarLayout& bar, float px, float grab);
// The code one click on the part sends: SB_LINELEFT, SB_LINERIGHT, SB_PAGELEFT or SB_PAGERIGHT;
// SB_ENDSCROLL for the thumb and for nothing.
uint16_t ScrollCodeOf(ScrollPart part);

// The repeat of an arrow or of the trough while the mouse button is held on it: a step at the
// press, the next after kDelayMs, then one every kIntervalMs as long as the pointer is over the
// pressed part. While the pointer is elsewhere no step comes; back over the part (the button
// still held) the steps go on at their pace. Times are the host's frame times, in milliseconds;
// a frame gives at most one step, and frames that come late do not add up to a burst.
class ScrollRepeat {
 public:
  static constexpr uint64_t kDelayMs = 400;
  static constexpr uint64_t kIntervalMs = 50;

  // The button went down over part: true when that part repeats (an arrow or the trough), and
  // then its first step is due now.
  bool Press(ScrollPart part, uint64_t now_ms);
  // A frame with the button still held and the pointer over `under`: true when a step is due.
  bool Hold(ScrollPart under, uint64_t now_ms);
  // The button went up: true when a part was held (the end of the scroll is due).
  bool Release();

  // The part being repeated (kNone between presses).
  ScrollPart part() const { return part_; }
  // True while the pointer is over the held part: it is drawn pressed.
  bool Pressed(ScrollPart part) const {
    return part_ != ScrollPart::kNone && part_ == part && over_;
  }

 private:
  ScrollPart part_ = ScrollPart::kNone;
  uint64_t next_ms_ = 0;
  bool over_ = false;
};

}  // namespace ovix
