#pragma once
// The EV scale of the picture-settings dialog. The camera's target luminance is a byte Y with the
// camera's default D; the dialog shows it as a step 0..18 (labelled step - 9) and as a scroll
// position 0..100 with D in the middle. Every division truncates toward zero.
#include <algorithm>

namespace ovix {

constexpr int kEvMaxStep = 18;
constexpr int kEvMiddleStep = 9;
constexpr int kEvMaxPosition = 100;
constexpr int kEvMiddlePosition = 50;
constexpr int kLuminanceMax = 255;
// A dragged position right of the middle counts from this luminance, whatever D is.
constexpr int kEvDragBase = 80;

// The steps above and below D are of different sizes, so the step formula can leave 0..18 for a
// D far from the middle; the step is kept within the scale.
constexpr int EvStepFromLuminance(int y, int d) {
  const int step = y < d ? y / 9 : (y - d) / 19 + kEvMiddleStep;
  return std::clamp(step, 0, kEvMaxStep);
}

constexpr int LuminanceFromEvStep(int step, int d) {
  const int span = step < kEvMiddleStep ? d : kLuminanceMax - d;
  return std::clamp(d + span * (step - kEvMiddleStep) / 9, 0, kLuminanceMax);
}

// D = 0 leaves nothing left of the middle and D = 255 nothing right of it: those halves are
// empty and a luminance there stands at the middle.
constexpr int EvPositionFromLuminance(int y, int d) {
  if (y < d) return d == 0 ? kEvMiddlePosition : y * kEvMiddlePosition / d;
  if (d >= kLuminanceMax) return kEvMiddlePosition;
  return (y - d) * kEvMiddlePosition / (kLuminanceMax - d) + kEvMiddlePosition;
}

// The luminance a dragged position stands for; only its step is used.
constexpr int LuminanceFromEvPosition(int position, int d) {
  if (position < kEvMiddlePosition) return position * d / kEvMiddlePosition;
  return (position - kEvMiddlePosition) * (kLuminanceMax - d) / kEvMiddlePosition + kEvDragBase;
}

}  // namespace ovix
