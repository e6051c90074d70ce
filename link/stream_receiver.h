#pragma once
#include "control/viewer_state.h"

namespace ovix {

// Worker: keeps the video stream connection and cuts it into frames for frame_queue.
void StreamReceiver(ViewerState& vs);

}  // namespace ovix
