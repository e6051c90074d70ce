/*
 * Opens the default X display and copies rectangles of its root window into vectors of 32-bit
 * pixels. Open must succeed before Grab returns anything, and the destructor closes the display.
 */
#include "platform/screen_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace ovix {

namespace {

// A rectangle off the screen is an X error, whose default handler ends the process.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

struct ScreenGrab::Impl {
  Display* display = nullptr;
};

ScreenGrab::ScreenGrab() : impl_(std::make_unique<Impl>()) {}

ScreenGrab::~ScreenGrab() {
  if (impl_->display) XCloseDisplay(impl_->display);
}

bool ScreenGrab::Open(std::string* error) {
  // The handler is installed process-wide before the display opens, so a failing XGetImage returns
  // null and Grab reports false.
  XSetErrorHandler(IgnoreXError);
  impl_->display = XOpenDisplay(nullptr);
  if (!impl_->display && error) *error = "cannot open the X display";
  return impl_->display != nullptr;
}

bool ScreenGrab::Grab(int x, int y, int w, int h, std::vector<uint32_t>* pixels) {
  Display* d = impl_->display;
  if (!d || w <= 0 || h <= 0) return false;
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return false;
  // Only images with 32 bits per pixel are copied; any other layout makes Grab return false and
  // leaves *pixels untouched.
  const bool ok = image->bits_per_pixel == 32;
  if (ok) {
    pixels->resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int row = 0; row < h; ++row) {
      // Rows are copied one at a time because the image's bytes_per_line may be larger than w * 4.
      std::memcpy(
          pixels->data() + static_cast<size_t>(row) * static_cast<size_t>(w),
          image->data + static_cast<size_t>(row) * static_cast<size_t>(image->bytes_per_line),
          static_cast<size_t>(w) * 4);
    }
  }
  XDestroyImage(image);
  return ok;
}

}  // namespace ovix
