#pragma once
#include "control/viewer_state.h"

namespace ovix {

// Worker: takes complete frames from frame_queue, shows them and gives the buffers back.
void FrameDecoder(ViewerState& vs);

}  // namespace ovix
