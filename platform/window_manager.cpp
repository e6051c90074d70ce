#include "platform/window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ovix {

namespace {

// The window a window's _NET_SUPPORTING_WM_CHECK names, or None.
Window SupportingWindow(Display* display, Window window, Atom check) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window named = None;
  if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
    named = *reinterpret_cast<Window*>(data);
  }
  if (data != nullptr) XFree(data);
  return named;
}

// A property read of a window that is gone is an error the default handler would end the
// program for.
int IgnoreError(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

bool X11WindowManagerRunning() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return true;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  XErrorHandler previous = XSetErrorHandler(IgnoreError);
  // The root names the manager's window, which names itself: a stale property left by a manager
  // that has gone names a window that no longer does.
  const Window supporting = SupportingWindow(display, DefaultRootWindow(display), check);
  const bool running =
      supporting != None && SupportingWindow(display, supporting, check) == supporting;
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return running;
}

}  // namespace ovix
