/*
 * Focus and capture are each a single process-wide atomic handle. The destructor clears either one
 * only while it still names the dying window, so a handle already set to another window is left
 * alone. A window's surface follows the client size lazily: it is resized under its lock when
 * fetched.
 */
#include "framework/window.h"

#include "framework/gdi.h"

namespace ovix {

namespace {
std::atomic<WindowHandle> g_capture{nullptr};
std::atomic<WindowHandle> g_focus{nullptr};
}  // namespace

Window::Window() : surface(std::make_unique<Surface>()) {}

Window::~Window() {
  // A handle to a window that is gone must not be handed out again.
  WindowHandle self = this;
  g_focus.compare_exchange_strong(self, nullptr);
  // A failed compare_exchange writes the current value into self, so self is reset before the
  // second comparison.
  self = this;
  g_capture.compare_exchange_strong(self, nullptr);
}

void InvalidateRect(WindowHandle window, const Rect*, bool) {
  // Only the count rises; the rectangle and the erase flag are ignored.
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

WindowHandle SetFocus(WindowHandle window) {
  return g_focus.exchange(window);
}

WindowHandle GetFocus() {
  return g_focus.load();
}

bool IsChild(WindowHandle parent, WindowHandle window) {
  if (parent == nullptr || window == nullptr) return false;
  // The walk starts at the window's parent, so a window is never reported as its own child.
  for (const Window* up = window->parent; up != nullptr; up = up->parent) {
    if (up == parent) return true;
  }
  return false;
}

}  // namespace ovix
