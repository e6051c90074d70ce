#include "platform/window.h"

namespace ovix {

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

}  // namespace ovix
