/*
 * Picks the picture paint or the idle paint by whether a frame exists.
 */
#include "control/paint_message.h"

#include "view/painter.h"

namespace ovix {

int32_t OnVideoWindowPaint(ViewerState& vs) {
  if (vs.current_frame.load() != nullptr) {
    PaintPicture(vs, true);
  } else {
    PaintIdle(vs);
  }
  return 0;
}

}  // namespace ovix
