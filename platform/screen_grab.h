#pragma once
// Reads pixels off the X display ($DISPLAY), for measuring what a player actually shows.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovix {

class ScreenGrab {
 public:
  ScreenGrab();
  ~ScreenGrab();
  ScreenGrab(const ScreenGrab&) = delete;
  ScreenGrab& operator=(const ScreenGrab&) = delete;

  // False (and why) when the display cannot be opened.
  bool Open(std::string* error);
  // The screen's rectangle at (x, y), w x h, as 32-bit pixels (blue in the low byte) into
  // *pixels, row after row. False when the rectangle is not on the screen.
  bool Grab(int x, int y, int w, int h, std::vector<uint32_t>* pixels);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovix
