#include "control/dialog_hooks.h"

#include "camera/picture_settings_dialog.h"
#include "view/motion_dialog.h"

namespace ovix {

void ShowPictureSettingsDialog(ViewerState& vs) {
  RunPictureSettingsDialog(vs);
}

void ShowMotionDetectionDialog(ViewerState& vs) {
  RunMotionDialog(vs);
}

// The other dialogs and the background picture arrive with their own subsystems; until then the
// members that open them behave as if the user had closed them at once.
void ShowRecordingDialog(ViewerState&) {}
void LoadBackgroundPicture(ViewerState&) {}

}  // namespace ovix
