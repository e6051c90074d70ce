#pragma once
// Still pictures the painter saves: snapshots (with the camera's own JPEG when asked) and the
// pictures of frames the camera marks as motion events.
#include "state/viewer_state.h"

namespace ovix {

// Called by PaintPicture while snapshot_request is 1.
void SaveSnapshot(ViewerState& vs);
// Called by PaintPicture while motion_event is 1.
void SaveMotionPicture(ViewerState& vs);

}  // namespace ovix
