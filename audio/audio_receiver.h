#pragma once
#include "control/viewer_state.h"

namespace ovix {

// Worker: the UDP audio exchange with the camera.
void AudioReceiver(ViewerState& vs);

}  // namespace ovix
