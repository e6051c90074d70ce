#pragma once
// The recording dialog (resource 218, "avictrl"): frame rate, file path, START, STOP and the
// recorder's log. It stays open for the whole recording (no close box, Escape ignored, CANCEL
// disabled while recording).
#include <cstdint>

#include "state/viewer_state.h"

namespace ovix {

// How long STOP waits for the recorder to close its file, so that the summary is in the status
// box (and the file complete) when the user can press CANCEL.
constexpr uint32_t kRecordingStopWaitMs = 5000;

// Runs the dialog modally with video_window as owner on the calling (window) thread. Nothing
// happens while stop_flag is set. The dialog's result (201 for CANCEL), or -1 when it did not
// open.
intptr_t RunRecordingDialog(ViewerState& vs);

}  // namespace ovix
