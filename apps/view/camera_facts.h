#pragma once
// The facts the status layer needs about one camera, read from its control's state without
// changing anything.
#include "apps/view/camera_status.h"
#include "control/ovix_control.h"

namespace ovix {

// Reads the facts of a control now (the tick is taken after the fields, so no age comes out
// negative).
CameraFacts ReadCameraFacts(const COvix& control);

}  // namespace ovix
