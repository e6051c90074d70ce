#pragma once
// The recording dialog (resource 218, "avictrl"): frame rate, file path, START, STOP and the
// recorder's log. It stays open for the whole recording (no close box, Escape ignored, CANCEL
// disabled while recording). START says at once, in a message box, when the file cannot be
// made; STOP returns at once while the recorder finishes its file on its own thread ("finishing"
// in the log, then the file's summary, and START again).
#include <cstdint>

#include "state/viewer_state.h"

namespace ovix {

// Runs the dialog modally with video_window as owner on the calling (window) thread. Nothing
// happens while stop_flag is set. The dialog's result (201 for CANCEL), or -1 when it did not
// open.
intptr_t RunRecordingDialog(ViewerState& vs);

}  // namespace ovix
