#pragma once
// Input for ovix-view's window in tests: SDL events put into SDL's queue, as the window would
// receive them from a display, and the centre of a rectangle the window reported.
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "framework/window.h"

namespace ovix::test {

inline void PushMouse(uint32_t window_id, uint32_t type, uint8_t button, int x, int y,
                      uint8_t clicks = 1) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.windowID = window_id;
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.windowID = window_id;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
  }
  SDL_PushEvent(&e);
}

inline void PushClick(uint32_t window_id, uint8_t button, int x, int y, uint8_t clicks = 1) {
  PushMouse(window_id, SDL_MOUSEMOTION, 0, x, y);
  PushMouse(window_id, SDL_MOUSEBUTTONDOWN, button, x, y, clicks);
  PushMouse(window_id, SDL_MOUSEBUTTONUP, button, x, y, clicks);
}

inline void PushDoubleClick(uint32_t window_id, int x, int y) {
  PushClick(window_id, SDL_BUTTON_LEFT, x, y, 1);
  PushClick(window_id, SDL_BUTTON_LEFT, x, y, 2);
}

inline void PushWheel(uint32_t window_id, int dx, int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = window_id;
  e.wheel.x = dx;
  e.wheel.y = dy;
  e.wheel.preciseX = static_cast<float>(dx);
  e.wheel.preciseY = static_cast<float>(dy);
  SDL_PushEvent(&e);
}

inline void PushKey(uint32_t window_id, SDL_Keycode key, uint16_t mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = window_id;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

// What typing text into the focused field sends. False when SDL takes no text now.
inline bool PushText(uint32_t window_id, const std::string& text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = window_id;
  std::strncpy(e.text.text, text.c_str(), sizeof e.text.text - 1);
  return SDL_PushEvent(&e) == 1;
}

inline void PushWindowEvent(uint32_t window_id, uint8_t event) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window_id;
  e.window.event = event;
  SDL_PushEvent(&e);
}

inline int CentreX(const Rect& r) {
  return (r.left + r.right) / 2;
}
inline int CentreY(const Rect& r) {
  return (r.top + r.bottom) / 2;
}

}  // namespace ovix::test
