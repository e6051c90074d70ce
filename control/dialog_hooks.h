#pragma once
// Work that the control's members and menu commands hand to the dialogs and the painter. Each
// runs on the window thread; one whose code does not exist yet returns at once without effect.
#include "state/viewer_state.h"
#include "view/background_picture.h"

namespace ovix {

// Picture-settings dialog (resource 221), modal, owned by video_window.
void ShowPictureSettingsDialog(ViewerState& vs);
// Recording dialog (resource 218), modal, owned by video_window.
void ShowRecordingDialog(ViewerState& vs);
// Motion-detection dialog (resource 228), modal, owned by video_window.
void ShowMotionDetectionDialog(ViewerState& vs);

}  // namespace ovix
