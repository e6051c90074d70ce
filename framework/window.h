#pragma once
// Window objects of the control: a client rectangle, an invalidation count the host watches,
// and (with the desktop host) a surface. Menus and dialogs are models the host renders.
#include <atomic>
#include <cstdint>
#include <memory>

namespace ovix {

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

class Surface;
struct DeviceContext;

struct Window {
  Window();
  ~Window();
  std::atomic<int32_t> width{0};
  std::atomic<int32_t> height{0};
  std::atomic<uint32_t> invalidations{0};
  // Where the client area's top-left corner lies on the screen (the host's coordinates).
  std::atomic<int32_t> screen_left{0};
  std::atomic<int32_t> screen_top{0};
  // What the window shows; it follows the client size when drawn into or fetched with
  // GetWindowSurface. The host presents it under its lock.
  std::unique_ptr<Surface> surface;
  // The context BeginPaint hands out, kept so that a paint message allocates nothing.
  std::unique_ptr<DeviceContext> paint_context;
  // The window this one is a child of (none for a top-level or owned window, a dialog among
  // them). Set when the window is made, before its handle is handed out.
  Window* parent = nullptr;
};
using WindowHandle = Window*;

struct Menu;
using MenuHandle = Menu*;

// Asks for a repaint of the window (the rectangle is advisory: the host repaints the client area).
void InvalidateRect(WindowHandle window, const Rect* rect, bool erase);
Rect GetClientRect(WindowHandle window);
// The window's surface, first resized to the client size when that changed (nullptr for none).
Surface* GetWindowSurface(WindowHandle window);
// Client coordinates to screen coordinates; false for no window.
bool ClientToScreen(WindowHandle window, int32_t* x, int32_t* y);

// Mouse capture: while a window holds it, the host sends that window every mouse message, also
// from outside its client area (positions left of or above it then read as large unsigned
// 16-bit values, as on the wire of a mouse message). SetCapture returns the previous holder.
WindowHandle SetCapture(WindowHandle window);
bool ReleaseCapture();
WindowHandle GetCapture();

// Keyboard focus: the window the keyboard goes to, or none. SetFocus records it and returns the
// window that had it (none: nobody takes the keyboard). These windows have no procedure of their
// own: the host, which delivers every message, sends WM_SETFOCUS to a window whose handler wants
// it. A window that is destroyed loses the focus and the capture.
WindowHandle SetFocus(WindowHandle window);
WindowHandle GetFocus();
// True when window is a child of parent or a child of one of its children; a window is not its
// own child, and an owned window (a dialog) is no child of its owner.
bool IsChild(WindowHandle parent, WindowHandle window);

}  // namespace ovix
