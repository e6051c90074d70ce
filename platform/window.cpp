/*
 * Implements window queries over a Window record whose size, screen offset and invalidation count
 * are atomics, read here without locks. A null handle makes each call do nothing or give an empty,
 * null or false result. Mouse capture is one process-wide handle.
 */
#include "platform/window.h"

#include "platform/gdi.h"

namespace ovix {

Window::Window() : surface(std::make_unique<Surface>()) {}
Window::~Window() = default;

// Only counts the request; the rectangle and the erase flag are not used.
void InvalidateRect(WindowHandle window, const Rect*, bool) {
  if (window != nullptr) window->invalidations.fetch_add(1);
}

Rect GetClientRect(WindowHandle window) {
  Rect r;
  if (window != nullptr) {
    r.right = window->width.load();
    r.bottom = window->height.load();
  }
  return r;
}

Surface* GetWindowSurface(WindowHandle window) {
  if (window == nullptr) return nullptr;
  Surface* s = window->surface.get();
  // The size check and resize happen under the surface's lock, so the surface follows the window's
  // current width and height.
  SurfaceLock hold(*s);
  const int32_t w = window->width.load(), h = window->height.load();
  if (w != s->width() || h != s->height()) s->Resize(w, h);
  return s;
}

bool ClientToScreen(WindowHandle window, int32_t* x, int32_t* y) {
  if (window == nullptr || x == nullptr || y == nullptr) return false;
  *x += window->screen_left.load();
  *y += window->screen_top.load();
  return true;
}

namespace {
std::atomic<WindowHandle> g_capture{nullptr};
}  // namespace

WindowHandle SetCapture(WindowHandle window) {
  return g_capture.exchange(window);
}

bool ReleaseCapture() {
  g_capture.store(nullptr);
  return true;
}

WindowHandle GetCapture() {
  return g_capture.load();
}

}  // namespace ovix
