#pragma once
// Whether the X display has a window manager, which is what answers a window's request to go full
// screen. Without one (a bare X server, a kiosk) a program has to cover the screen with its
// window itself.

namespace ovix {

// True when the X display ($DISPLAY) has a window manager that announces itself on the root
// window as the desktop conventions say (a supporting window that names itself). Also true when
// the display cannot be reached: nothing is known then, and asking does no harm.
bool X11WindowManagerRunning();

}  // namespace ovix
