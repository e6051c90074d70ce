#pragma once
#include "state/viewer_state.h"

namespace ovix {

// One paint of the shown picture. for_wm_paint: the window's paint message; false: the decode
// thread after a frame, through paint_dc.
void PaintPicture(ViewerState& vs, bool for_wm_paint);

}  // namespace ovix
