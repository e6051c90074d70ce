#pragma once
// The picture-settings dialog (resource 221, "Image Ctrl"): the client-side picture settings of
// the settings table, which the decode thread applies to the next picture, and the camera's
// target luminance (EV), which only cameras sending picture format 1 or 4 offer. Every change
// takes effect at once; OK and CANCEL only close the dialog.
#include <cstdint>

#include "state/viewer_state.h"

namespace ovix {

// Runs the dialog modally with video_window as owner on the calling (window) thread. Nothing
// happens while stop_flag is set. The dialog's result (IDOK or IDCANCEL), or -1 when it did not
// open.
intptr_t RunPictureSettingsDialog(ViewerState& vs);

}  // namespace ovix
