#pragma once
#include "control/viewer_state.h"

namespace ovix {

// Worker: plays decoded audio slots on the wave-out device.
void AudioPlayer(ViewerState& vs);

}  // namespace ovix
