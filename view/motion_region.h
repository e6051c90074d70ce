#pragma once
// Motion-detection regions the user draws on the picture, sent to the camera.
#include <cstdint>

#include "state/viewer_state.h"

namespace ovix {

// Called by PaintPicture when a completed region selection (view_mode 1002..1005) is applied
// to a picture wider than 160 pixels: queues the camera's region command.
void SendRegionCommand(ViewerState& vs, int32_t region, int32_t sensitivity, int32_t left,
                       int32_t top, int32_t right, int32_t bottom);

}  // namespace ovix
