#include "platform/window.h"

#include "platform/gdi.h"

namespace ovix {

Window::Window() : surface(std::make_unique<Surface>()) {}
Window::~Window() = default;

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
  SurfaceLock hold(*s);
  const int32_t w = window->width.load(), h = window->height.load();
  if (w != s->width() || h != s->height()) s->Resize(w, h);
  return s;
}

}  // namespace ovix
