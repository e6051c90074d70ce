#pragma once
#include "state/viewer_state.h"

namespace ovix {

// Pan/tilt commands 0..5: up, down, left, right, center, cruise. One request on a connection of
// its own; blocks the caller until the camera answers. Failures are not reported.
void SendMotorCommand(ViewerState& vs, int number);

}  // namespace ovix
