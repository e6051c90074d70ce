#pragma once
#include "state/viewer_state.h"

namespace ovix {

// The recorder's step of Start and Stop: no recording runs afterwards; on Start also the
// recorder's defaults (1 frame per second, 320 x 240, the default file name).
void ResetRecorder(ViewerState& vs);

}  // namespace ovix
