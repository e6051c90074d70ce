#pragma once
// The motion-detection dialog (resource 228, "Motion Det Set"): the sensitivities of the camera's
// regions 1 and 2 in edit fields 231 and 232. OK keeps them and sends them to the camera; Cancel
// changes nothing.
#include <cstdint>

#include "state/viewer_state.h"

namespace ovix {

// A sensitivity as typed: leading blanks skipped, an optional sign, then the digits up to the
// first other character (none: 0); below 0 gives 0, 100 or more gives 99. Any number of digits
// is read without overflow.
int32_t ParseSensitivity(const char* text);

// Runs the dialog modally with video_window as owner on the calling (window) thread. Nothing
// happens while stop_flag is set. The dialog's result (IDOK or IDCANCEL), or -1 when it did not
// open.
intptr_t RunMotionDialog(ViewerState& vs);

}  // namespace ovix
