// The desktop window's scroll bars without a window: where the parts lie, and how a held arrow
// or trough repeats over frame times.
#include "apps/view/desktop_scroll_bar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/messages.h"

namespace ovix {
namespace {

using P = ScrollPart;

// 200 x 20 at 10, 20: arrows 20 wide, trough 30..190, thumb 20 wide sliding over 140 points.
ScrollBarLayout Bar(int32_t position, int32_t range_max = 100) {
  return LayOutScrollBar(10, 20, 200, 20, 0, range_max, position);
}

TEST(ScrollBarLayout, PartsUnderThePointer) {
  const ScrollBarLayout bar = Bar(50);
  EXPECT_FLOAT_EQ(bar.thumb_x, 100);
  struct Case {
    float x, y;
    P part;
  } cases[] = {
      {10, 20, P::kLeftArrow},   {29.9f, 39.9f, P::kLeftArrow},
      {30, 30, P::kPageLeft},    {99.9f, 30, P::kPageLeft},
      {100, 30, P::kThumb},      {119.9f, 30, P::kThumb},
      {120, 30, P::kPageRight},  {189.9f, 30, P::kPageRight},
      {190, 30, P::kRightArrow}, {209.9f, 30, P::kRightArrow},
      {210, 30, P::kNone},       {9.9f, 30, P::kNone},
      {50, 19.9f, P::kNone},     {50, 40, P::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScrollPartAt(bar, c.x, c.y), c.part) << c.x << "," << c.y;
  }
  // The thumb sits at the ends of its range, and a bar without a range has arrows only.
  EXPECT_FLOAT_EQ(Bar(0).thumb_x, 30);
  EXPECT_FLOAT_EQ(Bar(100).thumb_x, 170);
  const ScrollBarLayout empty = Bar(0, 0);
  EXPECT_EQ(ScrollPartAt(empty, 15, 30), P::kLeftArrow);
  EXPECT_EQ(ScrollPartAt(empty, 100, 30), P::kNone);
  EXPECT_EQ(ScrollPartAt(empty, 195, 30), P::kRightArrow);

  EXPECT_EQ(ScrollCodeOf(P::kLeftArrow), SB_LINELEFT);
  EXPECT_EQ(ScrollCodeOf(P::kRightArrow), SB_LINERIGHT);
  EXPECT_EQ(ScrollCodeOf(P::kPageLeft), SB_PAGELEFT);
  EXPECT_EQ(ScrollCodeOf(P::kPageRight), SB_PAGERIGHT);
}

TEST(ScrollBarLayout, ADraggedThumbGivesBackItsPosition) {
  for (int32_t position : {0, 1, 37, 50, 99, 100}) {
    const ScrollBarLayout bar = Bar(position);
    // Grabbed 7 points into the thumb, the pointer where that point is.
    EXPECT_EQ(ScrollPositionAt(bar, bar.thumb_x + 7, 7), position);
  }
  EXPECT_EQ(ScrollPositionAt(Bar(50), -500, 0), 0);
  EXPECT_EQ(ScrollPositionAt(Bar(50), 900, 0), 100);
}

// Frames every frame_ms from press until end_ms with the pointer over `under(t)`; the times of
// the steps.
template <typename Under>
std::vector<uint64_t> Steps(P pressed, uint64_t frame_ms, uint64_t end_ms, Under under) {
  ScrollRepeat repeat;
  std::vector<uint64_t> steps;
  if (repeat.Press(pressed, 0)) steps.push_back(0);
  for (uint64_t t = frame_ms; t <= end_ms; t += frame_ms) {
    if (repeat.Hold(under(t), t)) steps.push_back(t);
  }
  return steps;
}

TEST(ScrollRepeat, FirstStepAtThePressThenAfterTheDelayEveryInterval) {
  const auto over = [](uint64_t) { return P::kRightArrow; };
  EXPECT_EQ(Steps(P::kRightArrow, 10, 700, over),
            (std::vector<uint64_t>{0, 400, 450, 500, 550, 600, 650, 700}));
  // Frames of 60 per second: one step a frame at most, twenty a second on average.
  const std::vector<uint64_t> smooth = Steps(P::kRightArrow, 16, 1408, over);
  EXPECT_EQ(smooth[1], 400u);
  EXPECT_EQ(smooth.size(), 1u + (1400 - 400) / 50 + 1);
  for (size_t i = 2; i < smooth.size(); ++i) EXPECT_LE(smooth[i] - smooth[i - 1], 64u) << i;
  // A frame that comes late gives one step, not the ones it missed.
  ScrollRepeat repeat;
  ASSERT_TRUE(repeat.Press(P::kPageLeft, 0));
  EXPECT_FALSE(repeat.Hold(P::kPageLeft, 399));
  EXPECT_TRUE(repeat.Hold(P::kPageLeft, 900));
  EXPECT_FALSE(repeat.Hold(P::kPageLeft, 910));
  EXPECT_FALSE(repeat.Hold(P::kPageLeft, 949));
  EXPECT_TRUE(repeat.Hold(P::kPageLeft, 950));
  EXPECT_EQ(repeat.part(), P::kPageLeft);
  EXPECT_TRUE(repeat.Release());
  EXPECT_FALSE(repeat.Hold(P::kPageLeft, 2000));
  EXPECT_FALSE(repeat.Release());
}

TEST(ScrollRepeat, NoStepsWhileThePointerIsOffThePressedPart) {
  // Off the arrow from 500 to 700 (onto the trough, then outside the bar), back from 700.
  const std::vector<uint64_t> steps = Steps(P::kLeftArrow, 10, 850, [](uint64_t t) {
    if (t >= 500 && t < 600) return P::kPageLeft;
    if (t >= 600 && t < 700) return P::kNone;
    return P::kLeftArrow;
  });
  EXPECT_EQ(steps, (std::vector<uint64_t>{0, 400, 450, 700, 750, 800, 850}));
  // Drawn sunk only while the pointer is over it.
  ScrollRepeat repeat;
  repeat.Press(P::kLeftArrow, 0);
  EXPECT_TRUE(repeat.Pressed(P::kLeftArrow));
  EXPECT_FALSE(repeat.Pressed(P::kRightArrow));
  repeat.Hold(P::kNone, 10);
  EXPECT_FALSE(repeat.Pressed(P::kLeftArrow));
  repeat.Hold(P::kLeftArrow, 20);
  EXPECT_TRUE(repeat.Pressed(P::kLeftArrow));
}

TEST(ScrollRepeat, TheThumbAndNothingDoNotRepeat) {
  for (P part : {P::kThumb, P::kNone}) {
    ScrollRepeat repeat;
    EXPECT_FALSE(repeat.Press(part, 0));
    EXPECT_FALSE(repeat.Hold(part, 1000));
    EXPECT_FALSE(repeat.Release());
  }
}

TEST(ScrollRepeat, TroughStepsStopWhenTheThumbReachesThePointer) {
  // A procedure that moves the bar ten per page; the pointer held on the trough at x 150.
  int32_t position = 0;
  ScrollBarLayout bar = Bar(position);
  ScrollRepeat repeat;
  int steps = 0;
  auto step = [&] {
    ++steps;
    position = std::min(100, position + 10);
    bar = Bar(position);
  };
  ASSERT_EQ(ScrollPartAt(bar, 150, 30), P::kPageRight);
  if (repeat.Press(ScrollPartAt(bar, 150, 30), 0)) step();
  for (uint64_t t = 16; t < 3000; t += 16) {
    if (repeat.Hold(ScrollPartAt(bar, 150, 30), t)) step();
  }
  // The thumb (20 wide, 1.4 points per position) covers x 150 from position 72 to 85.
  EXPECT_EQ(position, 80);
  EXPECT_EQ(steps, 8);
  EXPECT_EQ(ScrollPartAt(bar, 150, 30), P::kThumb);
}

}  // namespace
}  // namespace ovix
