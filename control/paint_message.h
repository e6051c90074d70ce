#pragma once
// video_window's paint message: the shown picture once a frame has been shown, else the idle
// field (status text, or the page's background picture with video off).
#include <cstdint>

#include "state/viewer_state.h"

namespace ovix {

// The WM_PAINT handler of video_window; its result, 0, is the message's.
int32_t OnVideoWindowPaint(ViewerState& vs);

}  // namespace ovix
