#pragma once
#include "state/viewer_state.h"

namespace ovix {

// Brings the viewer up: counts it as running (video or audio on) and runs the set-up steps,
// the worker threads last. A Start while this viewer's workers still run is refused.
void Start(ViewerState& vs);
// Stops the workers (up to 101 checks, 100 ms apart) and runs the tear-down steps.
void Stop(ViewerState& vs);

enum class ResetOrder { kStart, kStop };
// The fixed step sequence shared by Start and Stop; each step sets up or tears down by stop_flag.
void ViewerReset(ViewerState& vs, ResetOrder order);

// Number of the stop-handshake workers (the six of the viewer and a running recorder) whose
// handles are set.
int LiveWorkerCount(const ViewerState& vs);

}  // namespace ovix
